// The run's page: what comes from the data file is escaped (names, labels,
// the file's name; bytes that are not UTF-8), the summary names every
// covariate with its kind and levels, and each method has its two figures and
// its grown and pruned tables, the pruned one without the removed nodes.
#include "output/html_report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/view_fixture.h"

namespace oxlan {
namespace {

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Eight cases; covariates "age" (ordinal, case 7 missing) and a nominal one
// whose name and labels hold markup and a Latin-1 byte. The grown tree splits
// the root on the nominal covariate (code 0 left, code 1 right) and node 1 on
// age at 60; pruning took node 1's split back.
testing::ViewFixture hostile() {
  testing::ViewFixture f({5, 8, 3, 9, 4, 7, 2, 6}, {true, false, true, true, false, true, true, false},
                         {"age", "cell<type> & \"grade\""});
  DataSet& d = f.data;
  d.data_file = "trial & <control>.csv";
  d.n_records = 9;
  d.X = {{50, 70, 55, 80, 65, 40, 45, 60}, {0, 0, 0, 0, 1, 1, 1, 1}};
  d.indi = {{0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 0, 0, 0, 0}};
  d.catg = {1, 2, 0, 0};
  d.ori_catg = {{}, {0, 1}};
  d.labels = {{}, {"<script>alert(1)</script>", "caf\xE9"}};

  const int left = f.split(0, 1);
  NodeRecord& root = f.record.nodes[0];
  root.nominal = true;
  root.left_slots.set(1);
  root.right_slots.set(2);
  f.split(left, 0, 60);
  std::vector<NodeRecord>& nodes = f.record.nodes;
  const int cases[] = {8, 4, 4, 2, 2}, deaths[] = {5, 3, 2, 1, 2};
  for (int i = 0; i < 5; ++i) {
    nodes[i].cases = cases[i];
    nodes[i].deaths = deaths[i];
    nodes[i].median = 4.5f + i;
  }
  nodes[1].pruned_leaf = true;
  for (const int i : {3, 4}) nodes[i].in_pruned_tree = nodes[i].pruned_leaf = false;
  for (int c = 0; c < 8; ++c) f.place(c, c < 4 ? 1 : 2);
  return f;
}

TEST(HtmlReport, EscapesWhatTheDataFileSays) {
  const testing::ViewFixture f = hostile();
  const std::string page = html_report(f.data, {f.record});
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("cell<type>"), std::string::npos);
  EXPECT_EQ(page.find("<control>"), std::string::npos);
  EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("trial &amp; &lt;control&gt;.csv"), std::string::npos);
  EXPECT_NE(page.find("caf\uFFFD"), std::string::npos);  // the Latin-1 byte
  EXPECT_EQ(page.find('\xE9'), std::string::npos);
  // Self-contained: nothing to fetch.
  EXPECT_EQ(page.find("http:"), page.find("http://www.w3.org/"));
  EXPECT_EQ(page.find("src="), std::string::npos);
}

TEST(HtmlReport, SummaryFiguresAndTables) {
  const testing::ViewFixture f = hostile();
  testing::ViewFixture other = hostile();
  other.record.method = 4;
  const std::string page = html_report(f.data, {f.record, other.record});

  EXPECT_NE(page.find("<tr><th>records read</th><td class=\"n\">9</td></tr>"), std::string::npos);
  EXPECT_NE(page.find("<tr><th>records used</th><td class=\"n\">8</td></tr>"), std::string::npos);
  // Covariates: number, name, kind, levels or range, missing values.
  EXPECT_NE(page.find("<td>age</td><td>ordinal</td><td>40 to 80</td><td class=\"n\">1</td>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("<td>nominal</td><td>&lt;script&gt;alert(1)&lt;/script&gt;, caf\uFFFD</td>"),
            std::string::npos);

  EXPECT_EQ(count(page, "<section id=\"method-"), 2u);
  EXPECT_NE(page.find("<section id=\"method-2\">"), std::string::npos);
  EXPECT_NE(page.find("<section id=\"method-4\">"), std::string::npos);
  // Per method: the tree, its curves and the importance of the root's covariate.
  EXPECT_EQ(count(page, "<figure>\n<svg xmlns=\"http://www.w3.org/2000/svg\""), 4u);
  EXPECT_EQ(count(page, "<figure class=\"tree\">\n<svg xmlns=\"http://www.w3.org/2000/svg\""), 2u);
  EXPECT_EQ(count(page, "<figcaption>"), 6u);
  EXPECT_EQ(count(page, "<rect class=\"bar\" data-covariate=\"2\""), 2u);
  // Per method: the grown table has rows for nodes 0 to 4, the pruned one for
  // nodes 0 to 2, node 1 terminal there.
  EXPECT_EQ(count(page, "<tbody>"), 1u + 1u + 2u * 2u);  // facts, covariates, two tables per method
  const std::string rule_left = "<td>1: cell&lt;type&gt; &amp; &quot;grade&quot; = &lt;script&gt;";
  EXPECT_EQ(count(page, rule_left), 4u);  // root row, grown and pruned, both methods
  EXPECT_EQ(count(page, "<td>3: age \u2264 60</td><td>4: age &gt; 60</td>"), 2u);  // grown tables only
  EXPECT_EQ(count(page, "<tr><td class=\"n\" style="), 2u * (5u + 3u));  // node rows
  EXPECT_EQ(count(page, "<td class=\"leaf\">terminal</td>"), 2u * (3u + 1u));
  EXPECT_EQ(count(page, "<td class=\"leaf\">terminal (split pruned)</td>"), 2u);  // node 1, pruned tables
  EXPECT_NE(page.find("statistic: the log-rank chi-square of the node's split"), std::string::npos);
  EXPECT_NE(page.find("statistic: the node's cost"), std::string::npos);
}

// The report's median column is the middle follow-up time, censored cases
// included; the Kaplan-Meier median of each node's cases stands beside it.
// Root: deaths at 2 3 5 7 9, censorings at 4 6 8: S(5) = 0.6, S(7) = 0.4, median 7;
// node 1 (3d 5d 8c 9d): S(5) = 3/4 * 2/3 = 1/2 exactly, the midpoint of 5 and 9, 7;
// node 2 (2d 4c 6c 7d): S(7) = 0, median 7; node 3 (age <= 60: 3d 5d): S(3) = 1/2,
// median 4; node 4 (8c 9d) median 9.
TEST(HtmlReport, TablesShowTheKaplanMeierMedianBesideTheMiddleFollowUpTime) {
  const testing::ViewFixture f = hostile();
  const std::string page = html_report(f.data, {f.record});
  EXPECT_NE(page.find("<th>middle follow-up time</th><th>KM median</th>"), std::string::npos);
  EXPECT_EQ(page.find("<th>median</th>"), std::string::npos);
  const std::string rows[] = {"<td class=\"n\">4.5</td><td class=\"n\">7</td>",   // root
                              "<td class=\"n\">5.5</td><td class=\"n\">7</td>",   // node 1
                              "<td class=\"n\">6.5</td><td class=\"n\">7</td>",   // node 2
                              "<td class=\"n\">7.5</td><td class=\"n\">4</td>",   // node 3
                              "<td class=\"n\">8.5</td><td class=\"n\">9</td>"};  // node 4
  for (const std::string& row : rows) EXPECT_NE(page.find(row), std::string::npos) << row << "\n" << page;
}

}  // namespace
}  // namespace oxlan
