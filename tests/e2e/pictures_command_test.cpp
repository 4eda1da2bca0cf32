// --svg and --html on the command line: the files each writes and lists, the
// report and the drawing unchanged by them, the refusal to overwrite, and no
// picture or page left by a run that fails.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "e2e/harness.h"

namespace oxlan::e2e {
namespace {

// The page's importance chart of each method: one bar per covariate of the
// tree file's `importance`, in its order, labelled with its name and value,
// the largest bar the longest.
TEST(PictureOptions, ThePageChartsEachMethodsImportance) {
  const InputFiles files{{"lung.csv", source_file("examples/lung.csv")}};
  const RunResult r = run_oxlan_args({"-q", "--html", "--json", "--time", "time", "--status", "status", "--event",
                                      "2", "--nominal", "sex", "lung.csv"},
                                     files);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string& page = r.files.at("lung.html");
  const nlohmann::json trees = nlohmann::json::parse(r.files.at("lung.json")).at("trees");
  ASSERT_EQ(trees.size(), 5u);
  const auto attribute = [](const std::string& tag, const std::string& name) {
    const size_t at = tag.find(" " + name + "=\"") + name.size() + 3;
    return tag.substr(at, tag.find('"', at) - at);
  };
  int charted = 0;
  for (const nlohmann::json& tree : trees) {
    const std::string method = std::to_string(tree.at("method").get<int>());
    const size_t begin = page.find("<section id=\"method-" + method + "\">");
    ASSERT_NE(begin, std::string::npos) << method;
    const std::string section = page.substr(begin, page.find("</section>", begin) - begin);
    const size_t chart = section.find("<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"importance\"");
    const nlohmann::json& importance = tree.at("importance");
    if (importance.empty()) {
      EXPECT_EQ(chart, std::string::npos) << method;
      continue;
    }
    ASSERT_NE(chart, std::string::npos) << method;
    const std::string svg = section.substr(chart, section.find("</svg>", chart) - chart);
    std::vector<std::string> bars;
    for (size_t at = svg.find("<rect class=\"bar\""); at != std::string::npos; at = svg.find("<rect class=\"bar\"", at + 1))
      bars.push_back(svg.substr(at, svg.find('>', at) - at));
    ASSERT_EQ(bars.size(), importance.size()) << method;
    double longest = 0;
    for (size_t k = 0; k < bars.size(); ++k) {
      EXPECT_EQ(attribute(bars[k], "data-covariate"), std::to_string(importance[k].at("covariate").get<int>()));
      const double width = std::stod(attribute(bars[k], "width"));
      EXPECT_GT(width, 0);
      if (k == 0) longest = width;
      EXPECT_LE(width, longest);
      EXPECT_NE(svg.find("<title>" + importance[k].at("name").get<std::string>() + ": "), std::string::npos);
    }
    ++charted;
  }
  EXPECT_GT(charted, 0);
}

TEST(PictureOptions, WriteAndListEveryPictureAndThePage) {
  const InputFiles files{{"veteran.dat", source_file("examples/veteran.dat")}};
  const RunResult r = run_oxlan_args({"--svg", "--html", "-m", "3,2", "veteran.dat"}, files);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.ends_with("report:  veteran.inf\ndrawing: veteran.ps\n"
                              "picture: veteran-m3.svg\npicture: veteran-m3-km.svg\n"
                              "picture: veteran-m2.svg\npicture: veteran-m2-km.svg\n"
                              "page:    veteran.html\n"))
      << r.out;
  std::vector<std::string> names;
  for (const auto& [name, content] : r.files) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"veteran-m2-km.svg", "veteran-m2.svg", "veteran-m3-km.svg",
                                             "veteran-m3.svg", "veteran.dat", "veteran.html", "veteran.inf",
                                             "veteran.ps"}));
  for (const char* svg : {"veteran-m2.svg", "veteran-m2-km.svg", "veteran-m3.svg", "veteran-m3-km.svg"}) {
    const std::string& text = r.files.at(svg);
    EXPECT_TRUE(text.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\""))
        << svg;
    EXPECT_TRUE(text.ends_with("</svg>\n")) << svg;
  }
  const std::string& page = r.files.at("veteran.html");
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n"));
  EXPECT_LT(page.find("id=\"method-3\""), page.find("id=\"method-2\""));  // in run order

  // The report and the drawing are those of the run without pictures.
  const RunResult plain = run_oxlan_args({"-m", "3,2", "veteran.dat"}, files);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(r.files.at("veteran.inf"), plain.files.at("veteran.inf"));
  EXPECT_EQ(r.files.at("veteran.ps"), plain.files.at("veteran.ps"));
}

TEST(PictureOptions, ExistingPicturesAreKeptWithoutForce) {
  const std::string dat = source_file("examples/veteran.dat");
  for (const char* existing : {"veteran-m4.svg", "veteran-m4-km.svg", "veteran.html"}) {
    SCOPED_TRACE(existing);
    const RunResult r =
        run_oxlan_args({"--svg", "--html", "-m", "4", "veteran.dat"}, {{"veteran.dat", dat}, {existing, "earlier"}});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, std::string("oxlan: ") + existing + " exists; use -f to overwrite it\n");
    EXPECT_EQ(r.files.size(), 2u);  // nothing else written
    EXPECT_EQ(r.files.at(existing), "earlier");

    const RunResult forced = run_oxlan_args({"-q", "-f", "--svg", "--html", "-m", "4", "veteran.dat"},
                                            {{"veteran.dat", dat}, {existing, "earlier"}});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(forced.out, "");
    EXPECT_NE(forced.files.at(existing), "earlier");
  }
  // Another method's picture, or a picture without --svg, is not this run's output.
  const RunResult other = run_oxlan_args({"-q", "--svg", "-m", "4", "veteran.dat"},
                                         {{"veteran.dat", dat}, {"veteran-m1.svg", "earlier"}, {"veteran.html", "x"}});
  EXPECT_EQ(other.status, 0) << other.err;
  EXPECT_EQ(other.files.at("veteran-m1.svg"), "earlier");
  EXPECT_EQ(other.files.at("veteran.html"), "x");
}

// --pdf: each picture also as PDF, listed after the pictures, the report and
// the drawing unchanged.
TEST(PictureOptions, PdfWritesEachPictureAsPdf) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  const InputFiles files{{"veteran.dat", source_file("examples/veteran.dat")}};
  const RunResult r = run_oxlan_args({"--pdf", "-m", "2", "veteran.dat"}, files);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.ends_with("report:  veteran.inf\ndrawing: veteran.ps\npdf:     veteran-m2.pdf\n"
                              "pdf:     veteran-m2-km.pdf\n"))
      << r.out;
  for (const char* pdf : {"veteran-m2.pdf", "veteran-m2-km.pdf"}) EXPECT_TRUE(r.files.at(pdf).starts_with("%PDF-")) << pdf;
  const RunResult plain = run_oxlan_args({"-m", "2", "veteran.dat"}, files);
  EXPECT_EQ(r.files.at("veteran.inf"), plain.files.at("veteran.inf"));
  EXPECT_EQ(r.files.at("veteran.ps"), plain.files.at("veteran.ps"));
}

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool valid_utf8(const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = b(at);
    const size_t n = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at + n > text.size()) return false;
    char32_t cp = n == 1 ? lead : lead & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((b(at + k) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b(at + k) & 0x3F);
    }
    const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return false;
    at += n;
  }
  return true;
}

// A data file whose name is not UTF-8 (the byte 0xFF): every page and picture
// that names it, of a growing run and of a cross-validation, is still UTF-8,
// the byte written as U+FFFD.
TEST(PictureOptions, EveryPageIsUtf8WhateverTheFileName) {
  const std::string name = "lung\xFF.csv";
  const InputFiles files{{name, source_file("examples/lung.csv")}};
  const std::vector<std::string> roles{"--time", "time", "--status", "status", "--event", "2", "--ignore", "inst"};
  std::vector<std::string> grow{"-q", "-m", "2", "--svg", "--html"}, cv{"cv", "-m", "2,3", "--folds", "3",
                                                                        "--prune-stat", "0,4", "--html", "--json"};
  for (std::vector<std::string> args : {grow, cv}) {
    SCOPED_TRACE(args[0]);
    args.insert(args.end(), roles.begin(), roles.end());
    args.push_back(name);
    const RunResult r = run_oxlan_args(args, files);
    ASSERT_EQ(r.status, 0) << r.err;
    int pages = 0;
    for (const auto& [file, content] : r.files) {
      if (!file.ends_with(".html") && !file.ends_with(".svg") && !file.ends_with(".json")) continue;
      SCOPED_TRACE(file);
      EXPECT_TRUE(valid_utf8(content));
      if (file.ends_with(".html")) {
        ++pages;
        EXPECT_NE(content.find("lung\uFFFD.csv"), std::string::npos);
      }
    }
    EXPECT_EQ(pages, 1);
  }
}

// Every record censored: the likelihood method ends fatally after the log-rank
// tree was grown; no picture and no page appear.
TEST(PictureOptions, AFailedRunWritesNoPictures) {
  std::string censored = "r c o\n";
  for (int i = 1; i <= 40; ++i) censored += std::to_string(i) + " 0 " + std::to_string(i % 7) + "\n";
  const RunResult r = run_oxlan_args({"--svg", "--html", "-m", "2,1", "all.dat"}, {{"all.dat", censored}});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.files.size(), 1u) << "an output or a temporary file was left behind";
}

}  // namespace
}  // namespace oxlan::e2e
