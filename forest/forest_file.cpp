// The forest file: written by hand, a tree per line, numbers in their
// shortest round-trip form (floats as floats, so 0.1f is 0.1); read with
// nlohmann::json and every field checked before a tree is built from it.
#include "forest/forest_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "data/fatal.h"
#include "output/json_tree.h"

namespace oxlan {

namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------
// Writing

class Writer {
 public:
  // Borrows the stream: the class writes to it and leaves closing it to the caller. Text collects
  // in buffer_, so the stream holds the whole output only after flush, which the destructor runs.
  explicit Writer(std::FILE* out) : out_(out) {}
  ~Writer() { flush(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  Writer& text(const char* s) {
    buffer_ += s;
    return spill();
  }
  Writer& text(const std::string& s) {
    buffer_ += s;
    return spill();
  }
  // A JSON string, bytes that are not UTF-8 replaced.
  Writer& string(const std::string& s) {
    return text(Json(s).dump(-1, ' ', false, Json::error_handler_t::replace));
  }
  // The digits depend on T, so widening a float to double before the call would change the bytes
  // written: 0.1f would come out as 0.10000000149011612. to_chars adds no terminator; the pointer
  // it returns marks where the digits end.
  template <typename T>
  Writer& number(T value) {
    if constexpr (std::is_floating_point_v<T>) {
      // JSON has no NaN or infinity. Callers use this to write an absent value: they pass a quiet
      // NaN, and the reader takes the null as no value.
      if (!std::isfinite(value)) return text("null");
    }
    char digits[40];
    buffer_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    return spill();
  }
  // A weighted count: a whole number as an integer (as unweighted counts
  // always are), any other in its shortest form.
  Writer& count(double value) {
    // Below 2^53 the cast to an integer is exact: 12.0 is written as 12, while 2.5 takes the other
    // path. Without the cast, to_chars could pick exponent form for a whole double, such as 1e+05
    // for 100000.
    if (value == std::floor(value) && std::fabs(value) < 9007199254740992.0) return number(static_cast<long long>(value));
    return number(value);
  }
  Writer& boolean(bool value) { return text(value ? "true" : "false"); }
  // put writes one item through this same Writer, so calls can nest for arrays of objects or of
  // arrays. An empty range gives []. Items are passed by reference, which write_forest_json needs
  // to get a covariate's position from its address.
  template <typename Range, typename Put>
  Writer& array(const Range& items, const Put& put) {
    buffer_ += '[';
    bool first = true;
    for (const auto& item : items) {
      if (!first) buffer_ += ',';
      first = false;
      put(item);
    }
    buffer_ += ']';
    return spill();
  }
  template <typename Range>
  Writer& numbers(const Range& items) {
    return array(items, [&](const auto& x) { number(x); });
  }
  void flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), out_);
    buffer_.clear();
  }

 private:
  // Hands the text on once 65536 bytes have gathered, so a large forest is not held in memory as
  // one string; a shorter rest waits for flush.
  Writer& spill() {
    if (buffer_.size() >= (1 << 16)) flush();
    return *this;
  }
  std::FILE* out_;
  std::string buffer_;
};

// These words must match the ones parse_covariates compares with, or a written forest could not be
// read back.
const char* kind_text(CovariateKind kind) {
  return kind == CovariateKind::ordinal ? "ordinal" : kind == CovariateKind::nominal ? "nominal" : "unused";
}

// Turns the nodes into parallel columns, one entry per node, with -1, null or a dash where a leaf
// has nothing to say. A root split on ordinal covariate 0 at 2.5 with two leaves gives left
// [1,0,0], covariate [0,-1,-1], cut [2.5,null,null], set [-1,-1,-1] and, when missing values go
// left, missing "L--". parse_tree demands this same padding.
void write_tree(Writer& w, const ForestTree& tree) {
  std::vector<int> covariate, set;
  std::vector<float> cut;
  std::string missing, unseen;
  for (const ForestNode& node : tree.nodes) {
    // Link 0 can mark a leaf because node 0 is the root and so is no node's child.
    const bool split = node.left != 0;
    covariate.push_back(split ? node.covariate : -1);
    set.push_back(split ? node.categories : -1);
    // A nominal split has a category set in place of a cut, so its cut is written as null like a
    // leaf's.
    cut.push_back(split && node.categories < 0 ? node.cut : std::numeric_limits<float>::quiet_NaN());
    missing += !split ? '-' : node.missing == Side::left ? 'L' : 'R';
    unseen += !split ? '-' : node.unseen == Side::left ? 'L' : 'R';
  }
  w.text("{\"left\":").array(tree.nodes, [&](const ForestNode& n) { w.number(n.left); });
  w.text(",\"covariate\":").numbers(covariate);
  w.text(",\"cut\":").numbers(cut);
  w.text(",\"set\":").numbers(set);
  w.text(",\"missing\":\"").text(missing).text("\",\"unseen\":\"").text(unseen).text("\"");
  w.text(",\"sets\":").array(tree.category_sets, [&](const CategorySides& s) {
    w.text("[").numbers(s.left).text(",").numbers(s.right).text("]");
  });
  // A leaf's first index is not written: parse_tree rebuilds it as a running total of leaf_events.
  // That works because compact_tree appends the counts of one leaf after another, in leaf order.
  w.text(",\"leaf_cases\":").array(tree.leaves, [&](const ForestLeaf& l) { w.count(l.cases); });
  w.text(",\"leaf_events\":").array(tree.leaves, [&](const ForestLeaf& l) { w.number(l.events); });
  w.text(",\"time\":").array(tree.counts, [&](const LeafCount& c) { w.number(c.time); });
  w.text(",\"deaths\":").array(tree.counts, [&](const LeafCount& c) { w.count(c.deaths); });
  w.text(",\"at_risk\":").array(tree.counts, [&](const LeafCount& c) { w.count(c.at_risk); });
  w.text("}");
}

// ---------------------------------------------------------------------------
// Reading

struct Refusal {
  std::string message;
};

[[noreturn]] void refuse(const std::string& where, const std::string& what) {
  throw Refusal{where.empty() ? what : where + ": " + what};
}

// A value as it appears in messages. Text over 40 bytes is cut to 37 and three dots, so a long
// array in the wrong place cannot flood the message.
std::string shown(const Json& v) {
  std::string text = v.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 40) text = text.substr(0, 37) + "...";
  return text;
}

// Returns a reference into the document, valid while the document lives.
const Json& field(const Json& object, const std::string& where, const char* key) {
  if (!object.is_object()) refuse(where, "not an object");
  const auto it = object.find(key);
  if (it == object.end()) refuse(where, std::string("no \"") + key + "\" field");
  return *it;
}

// Accepts a float without a fraction, so 3.0 passes as 3 and 3.5 is refused. Both bounds belong to
// the range. A high below low admits no value, which is how a split is refused when the file lists
// no covariates: the range is then 0 to -1.
long long whole(const Json& v, const std::string& where, const std::string& name, long long low, long long high) {
  const bool integral = v.is_number_integer() || v.is_number_unsigned() ||
                        (v.is_number_float() && std::isfinite(v.get<double>()) && v.get<double>() == std::floor(v.get<double>()));
  if (!integral) refuse(where, "\"" + name + "\" is " + shown(v) + ", not a whole number");
  // Unsigned values are compared as integers first, since the double used below rounds above 2^53.
  // A negative high becomes a huge bound in this cast, and the comparison in double then does the
  // refusing.
  if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(high))
    refuse(where, "\"" + name + "\" is " + shown(v) + ", not from " + std::to_string(low) + " to " + std::to_string(high));
  const double x = v.get<double>();
  if (x < static_cast<double>(low) || x > static_cast<double>(high))
    refuse(where, "\"" + name + "\" is " + shown(v) + ", not from " + std::to_string(low) + " to " + std::to_string(high));
  return v.is_number_unsigned() ? static_cast<long long>(v.get<std::uint64_t>()) : v.get<long long>();
}

// With any_size set, size is ignored. parse_tree uses that for the array that fixes a length, then
// passes this length for the arrays parallel to it.
const Json& array_of(const Json& object, const std::string& where, const char* key, size_t size,
                     bool any_size = false) {
  const Json& a = field(object, where, key);
  if (!a.is_array()) refuse(where, std::string("\"") + key + "\" is " + shown(a) + ", not an array");
  if (!any_size && a.size() != size)
    refuse(where, std::string("\"") + key + "\" has " + std::to_string(a.size()) + " entries, not " + std::to_string(size));
  return a;
}

float float_value(const Json& v, const std::string& where, const std::string& name) {
  // Tested in double before narrowing, because converting a double beyond the range of float is
  // undefined behaviour.
  if (!v.is_number() || !std::isfinite(v.get<double>()) || std::fabs(v.get<double>()) > 3.4028234663852886e38)
    refuse(where, "\"" + name + "\" is " + shown(v) + ", not a number within single precision");
  return static_cast<float>(v.get<double>());
}

// Null becomes nullopt, and the caller chooses what stands for it: NaN for a risk or an
// importance, 0 for the horizon.
std::optional<double> optional_double(const Json& v, const std::string& where, const std::string& name) {
  if (v.is_null()) return std::nullopt;
  if (!v.is_number()) refuse(where, "\"" + name + "\" is " + shown(v) + ", not a number or null");
  return v.get<double>();
}

std::vector<TreeCovariate> parse_covariates(const Json& doc) {
  const Json& list = array_of(doc, "", "covariates", 0, true);
  std::vector<TreeCovariate> covariates;
  for (size_t j = 0; j < list.size(); ++j) {
    const std::string where = "covariate " + std::to_string(j + 1);
    const Json& c = list[j];
    // Positions count from 1 here, while a tree's covariate column counts from 0: number 3 is the
    // covariate a node names as 2. Insisting on file order keeps those indices on the right entry.
    if (whole(field(c, where, "number"), where, "number", 1, 1 << 30) != static_cast<long long>(j + 1))
      refuse(where, "\"number\" is not its position " + std::to_string(j + 1));
    TreeCovariate covariate;
    const Json& name = field(c, where, "name");
    if (!name.is_string()) refuse(where, "\"name\" is " + shown(name) + ", not a string");
    covariate.name = name.get<std::string>();
    const Json& kind = field(c, where, "kind");
    const std::string k = kind.is_string() ? kind.get<std::string>() : "";
    if (k == "ordinal") {
      covariate.kind = CovariateKind::ordinal;
    } else if (k == "nominal") {
      covariate.kind = CovariateKind::nominal;
    } else if (k == "unused") {
      covariate.kind = CovariateKind::unused;
    } else {
      refuse(where, "\"kind\" is " + shown(kind) + ", not \"ordinal\", \"nominal\" or \"unused\"");
    }
    const Json& categories = field(c, where, "categories");
    // Null and an empty array differ: null is refused for a nominal covariate, an array without
    // entries is accepted. Ordinal and unused covariates may carry categories too.
    if (!categories.is_null()) {
      if (!categories.is_array()) refuse(where, "\"categories\" is " + shown(categories) + ", not an array or null");
      for (size_t k2 = 0; k2 < categories.size(); ++k2) {
        const std::string at = where + ", category " + std::to_string(k2 + 1);
        const int code = static_cast<int>(whole(field(categories[k2], at, "code"), at, "code", 0, NOMINAL_SLOTS - 2));
        const Json& label = field(categories[k2], at, "label");
        if (!label.is_string()) refuse(at, "\"label\" is " + shown(label) + ", not a string");
        covariate.categories.emplace_back(code, label.get<std::string>());
      }
    } else if (covariate.kind == CovariateKind::nominal) {
      refuse(where, "\"categories\" is null, but the covariate is nominal");
    }
    covariates.push_back(std::move(covariate));
  }
  return covariates;
}

// Strict order rules out duplicates as well as disorder: 1, 4, 9 passes and 1, 4, 4 does not.
// slots_of yields its lists in this order when a tree is grown. Slots run one higher than the
// category codes accepted in parse_covariates.
std::vector<std::uint16_t> parse_slots(const Json& v, const std::string& where) {
  if (!v.is_array()) refuse(where, "not an array of category slots");
  std::vector<std::uint16_t> slots;
  for (const Json& s : v) {
    const auto slot = static_cast<std::uint16_t>(whole(s, where, "slot", 0, NOMINAL_SLOTS - 1));
    if (!slots.empty() && slot <= slots.back()) refuse(where, "category slots not strictly ascending");
    slots.push_back(slot);
  }
  return slots;
}

// A weighted count: a finite number above 0.
double positive(const Json& v, const std::string& where, const std::string& name) {
  if (!v.is_number() || !std::isfinite(v.get<double>()) || !(v.get<double>() > 0))
    refuse(where, "\"" + name + "\" is " + shown(v) + ", not a number above 0");
  return v.get<double>();
}

// Unweighted counts are whole numbers, each time's cases at risk at most
// those left after the deaths before it; weighted ones positive numbers,
// and with entry times the cases at risk may grow as cases enter.
ForestTree parse_tree(const Json& j, size_t t, const std::vector<TreeCovariate>& covariates, size_t grid,
                      bool weighted, bool entry) {
  const std::string where = "tree " + std::to_string(t + 1);
  ForestTree tree;
  // The length of left sets the number of nodes. The other node columns must match it, so the node
  // loop can index them without further checks.
  const Json& left = array_of(j, where, "left", 0, true);
  const size_t n = left.size();
  if (n < 1 || n > static_cast<size_t>(MAX_NODE_LIMIT)) refuse(where, "\"left\" has " + std::to_string(n) + " nodes, not 1 to 65535");
  const Json& covariate = array_of(j, where, "covariate", n);
  const Json& cut = array_of(j, where, "cut", n);
  const Json& set = array_of(j, where, "set", n);
  const Json& missing = field(j, where, "missing");
  const Json& unseen = field(j, where, "unseen");
  if (!missing.is_string() || missing.get_ref<const std::string&>().size() != n)
    refuse(where, "\"missing\" is not a string of one letter per node");
  if (!unseen.is_string() || unseen.get_ref<const std::string&>().size() != n)
    refuse(where, "\"unseen\" is not a string of one letter per node");
  const Json& sets = array_of(j, where, "sets", 0, true);
  // Read before the nodes, because a node's set index is checked against the number of sets. A
  // pair holds the slots that go left, then those that go right.
  for (size_t s = 0; s < sets.size(); ++s) {
    const std::string at = where + ", set " + std::to_string(s);
    if (!sets[s].is_array() || sets[s].size() != 2) refuse(at, "not a pair of slot lists");
    tree.category_sets.push_back({parse_slots(sets[s][0], at), parse_slots(sets[s][1], at)});
  }
  // Every node but the root has one parent, numbered before it.
  std::vector<char> has_parent(n, 0);
  tree.nodes.resize(n);
  int leaves = 0;
  // For example, left [1,3,0,0,0] makes node 0 the parent of 1 and 2, and node 1 the parent of 3
  // and 4; nodes 2, 3 and 4 become leaves 0, 1 and 2.
  for (size_t i = 0; i < n; ++i) {
    const std::string at = where + ", node " + std::to_string(i);
    ForestNode& node = tree.nodes[i];
    node.left = static_cast<int>(whole(left[i], at, "left", 0, static_cast<long long>(n) - 2));
    const char m = missing.get_ref<const std::string&>()[i];
    const char u = unseen.get_ref<const std::string&>()[i];
    if (node.left == 0) {
      // Json values are compared directly, so an entry of another type is simply unequal and gets
      // this message instead of a library exception.
      if (covariate[i] != -1 || !cut[i].is_null() || set[i] != -1 || m != '-' || u != '-')
        refuse(at, "a leaf with a split (covariate -1, cut null, set -1, missing and unseen \"-\" expected)");
      // Leaves are numbered in node order, as compact_tree numbers them, and the leaf columns
      // below are read in that order.
      node.leaf = leaves++;
      continue;
    }
    // Links lead only to later nodes, so a walk from the root cannot run in a circle and ends at a
    // leaf.
    if (node.left <= static_cast<int>(i)) refuse(at, "\"left\" is " + std::to_string(node.left) + ", not a node after it");
    // The file stores the left child and the right one follows it directly. The bound n - 2 on
    // left keeps left + 1 inside has_parent.
    for (const int d : {node.left, node.left + 1}) {
      if (has_parent[static_cast<size_t>(d)] != 0) refuse(at, "node " + std::to_string(d) + " has two parents");
      has_parent[static_cast<size_t>(d)] = 1;
    }
    node.covariate = static_cast<int>(whole(covariate[i], at, "covariate", 0, static_cast<long long>(covariates.size()) - 1));
    const CovariateKind kind = covariates[static_cast<size_t>(node.covariate)].kind;
    if (kind == CovariateKind::unused) refuse(at, "a split on an unused covariate");
    // -1 stands for no set. In a file without sets the range is -1 to -1, which leaves room for
    // ordinal splits alone.
    node.categories = static_cast<int>(whole(set[i], at, "set", -1, static_cast<long long>(sets.size()) - 1));
    if ((node.categories >= 0) != (kind == CovariateKind::nominal))
      refuse(at, kind == CovariateKind::nominal ? "a nominal covariate's split without a category set"
                                                : "an ordinal covariate's split with a category set");
    if (node.categories < 0) {
      node.cut = float_value(cut[i], at, "cut");
    } else if (!cut[i].is_null()) {
      refuse(at, "\"cut\" of a nominal split is " + shown(cut[i]) + ", not null");
    }
    if ((m != 'L' && m != 'R') || (u != 'L' && u != 'R')) refuse(at, "\"missing\" and \"unseen\" of a split are L or R");
    node.missing = m == 'L' ? Side::left : Side::right;
    node.unseen = u == 'L' ? Side::left : Side::right;
  }
  // Starts at 1 since the root has no parent. With the test for two parents above, this makes the
  // nodes one connected tree.
  for (size_t i = 1; i < n; ++i) {
    if (has_parent[i] == 0) refuse(where + ", node " + std::to_string(i), "no parent");
  }

  const Json& cases = array_of(j, where, "leaf_cases", static_cast<size_t>(leaves));
  const Json& events = array_of(j, where, "leaf_events", static_cast<size_t>(leaves));
  const Json& time = array_of(j, where, "time", 0, true);
  const size_t counts = time.size();
  const Json& deaths = array_of(j, where, "deaths", counts);
  const Json& at_risk = array_of(j, where, "at_risk", counts);
  // Fits the 32-bit fields and is exact in a double, so the casts of unweighted counts lose
  // nothing.
  constexpr long long kMost = std::numeric_limits<std::int32_t>::max();
  // Runs on across the leaves through time, deaths and at_risk. With leaf_events [2,1], leaf 0
  // owns entries 0 and 1, leaf 1 owns entry 2, and each of the columns must hold three entries.
  size_t k = 0;
  for (int l = 0; l < leaves; ++l) {
    const std::string at = where + ", leaf " + std::to_string(l);
    ForestLeaf leaf;
    leaf.cases = weighted ? positive(cases[static_cast<size_t>(l)], at, "leaf_cases")
                          : static_cast<double>(whole(cases[static_cast<size_t>(l)], at, "leaf_cases", 1, kMost));
    leaf.events = static_cast<std::uint32_t>(whole(events[static_cast<size_t>(l)], at, "leaf_events", 0, kMost));
    leaf.first = static_cast<std::uint32_t>(k);
    // k does not exceed counts here, so the subtraction cannot wrap. The test keeps the inner loop
    // within the columns.
    if (leaf.events > counts - k) refuse(at, "more events than the tree's counts hold");
    long long last_time = -1, last_risk = static_cast<long long>(leaf.cases);
    for (std::uint32_t e = 0; e < leaf.events; ++e, ++k) {
      LeafCount c;
      // An index into event_times, not a time itself. The lower bound last_time + 1 makes a leaf's
      // times strictly ascending, and grid - 1 keeps the index on the grid.
      c.time = static_cast<std::uint32_t>(whole(time[k], at, "time", last_time + 1, static_cast<long long>(grid) - 1));
      last_time = c.time;
      if (weighted || entry) {
        // Sums of weights: the deaths within the cases at risk, up to rounding.
        c.at_risk = weighted ? positive(at_risk[k], at, "at_risk") : static_cast<double>(whole(at_risk[k], at, "at_risk", 1, kMost));
        c.deaths = weighted ? positive(deaths[k], at, "deaths") : static_cast<double>(whole(deaths[k], at, "deaths", 1, kMost));
        // compact_tree gets the cases at risk by subtracting sums, so they can end up slightly
        // below the deaths when all at risk die. The margin is relative: 2 at risk admits deaths
        // up to 2.000000002.
        if (c.deaths > c.at_risk * (1 + 1e-9)) refuse(at, "more deaths than cases at risk");
        tree.counts.push_back(c);
        continue;
      }
      // With 10 cases in the leaf, 10 at risk and 2 deaths leave at most 8 at risk for the next
      // time. Fewer are accepted, as cases also leave without an event.
      c.at_risk = static_cast<double>(whole(at_risk[k], at, "at_risk", 1, last_risk));
      c.deaths = static_cast<double>(whole(deaths[k], at, "deaths", 1, static_cast<long long>(c.at_risk)));
      last_risk = static_cast<long long>(c.at_risk) - static_cast<long long>(c.deaths);
      // Without this, the next cases at risk would be tested against the range 1 to 0, and the
      // message would hide the cause.
      if (last_risk < 1 && e + 1 < leaf.events) refuse(at, "events after every case of the leaf has died");
      tree.counts.push_back(c);
    }
    tree.leaves.push_back(leaf);
  }
  if (k != counts) refuse(where, "\"time\" has " + std::to_string(counts) + " entries, the leaves' events " + std::to_string(k));
  return tree;
}

// Trees are read last because parse_tree needs what comes before: the covariates for the kind of a
// split, the size of event_times for the time indices, and the weighted and entry flags for the
// rule on counts. The first field that does not fit ends the reading with an exception.
ForestModel parse_document(const Json& doc) {
  if (!doc.is_object()) refuse("", "not a JSON object, not a forest file");
  const Json& format = field(doc, "", "format");
  if (format != "oxlan-forest") refuse("", "\"format\" is " + shown(format) + ", not \"oxlan-forest\"");
  const long long version = whole(field(doc, "", "format_version"), "", "format_version", 0, 1 << 30);
  if (version != kForestFormatVersion)
    refuse("", "format_version " + std::to_string(version) + ", but this program reads version " +
                   std::to_string(kForestFormatVersion));
  ForestModel forest;
  ForestOptions& o = forest.options;
  o.method = static_cast<int>(whole(field(doc, "", "method_number"), "", "method_number", 1, N_METHODS));
  const Json& name = field(doc, "", "method");
  // The method is stored as a number and a name. Both must agree, so a file is refused if this
  // program gives the number to another method.
  if (name != method_name(o.method))
    refuse("", "\"method\" is " + shown(name) + ", not \"" + method_name(o.method) + "\" of method_number");
  o.trees = static_cast<int>(whole(field(doc, "", "n_trees"), "", "n_trees", 1, 1 << 30));
  o.mtry = static_cast<int>(whole(field(doc, "", "mtry"), "", "mtry", 1, 1 << 30));
  const Json& fraction = field(doc, "", "sample_fraction");
  if (!fraction.is_number() || !(fraction.get<double>() > 0 && fraction.get<double>() <= 1))
    refuse("", "\"sample_fraction\" is " + shown(fraction) + ", not a number in (0, 1]");
  o.sample_fraction = fraction.get<double>();
  const Json& bootstrap = field(doc, "", "bootstrap");
  if (!bootstrap.is_boolean()) refuse("", "\"bootstrap\" is " + shown(bootstrap) + ", not true or false");
  o.bootstrap = bootstrap.get<bool>();
  const Json& seed = field(doc, "", "seed");
  // whole is not used here: it returns a long long, which cannot hold a seed from 2^63 up.
  if (!seed.is_number_unsigned() && !(seed.is_number_integer() && seed.get<long long>() >= 0))
    refuse("", "\"seed\" is " + shown(seed) + ", not a whole number from 0 to 2^64 - 1");
  o.seed = seed.get<std::uint64_t>();
  o.max_cuts = static_cast<int>(whole(field(doc, "", "max_cuts"), "", "max_cuts", 0, 1 << 30));
  const Json& growth = field(doc, "", "growth");
  o.rules.min_split = static_cast<int>(whole(field(growth, "growth", "min_split"), "growth", "min_split", 2, 1 << 30));
  o.rules.min_leaf = static_cast<int>(whole(field(growth, "growth", "min_leaf"), "growth", "min_leaf", 1, 1 << 30));
  o.rules.max_depth = static_cast<int>(whole(field(growth, "growth", "max_depth"), "growth", "max_depth", 0, 1 << 30));
  o.rules.max_nodes = static_cast<int>(whole(field(growth, "growth", "max_nodes"), "growth", "max_nodes", 1, MAX_NODE_LIMIT));
  const Json& order = field(growth, "growth", "nominal_order");
  if (!order.is_boolean()) refuse("growth", "\"nominal_order\" is " + shown(order) + ", not true or false");
  o.rules.nominal_order = order.get<bool>();
  forest.n_records = static_cast<int>(whole(field(doc, "", "n_records"), "", "n_records", 1, std::numeric_limits<int>::max()));
  // This field and entry below are written when they apply and left out otherwise, so absence
  // means the plain case.
  if (const auto counts = doc.find("counts"); counts != doc.end()) {
    if (*counts != "weighted") refuse("", "\"counts\" is " + shown(*counts) + ", not \"weighted\"");
    forest.weighted = true;
  }
  if (const auto entry = doc.find("entry"); entry != doc.end()) {
    if (*entry != true) refuse("", "\"entry\" is " + shown(*entry) + ", not true");
    forest.delayed_entry = true;
  }
  // Left out by the writer when the forest has no time column name; the three fields then keep
  // their defaults.
  if (const auto response = doc.find("response"); response != doc.end()) {
    const auto text = [&](const char* key) -> std::string {
      const Json& value = field(*response, "response", key);
      if (!value.is_string() || value.get<std::string>().empty())
        refuse("response", "\"" + std::string(key) + "\" is " + shown(value) + ", not a column name");
      return value.get<std::string>();
    };
    if (!response->is_object()) refuse("", "\"response\" is " + shown(*response) + ", not an object");
    forest.time_column = text("time");
    forest.status_column = text("status");
    const Json& events = field(*response, "response", "event");
    if (!events.is_array() || events.size() > 1000)
      refuse("response", "\"event\" is " + shown(events) + ", not a list of status values");
    for (const Json& value : events) {
      if (!value.is_string()) refuse("response", "\"event\" holds " + shown(value) + ", not a status value");
      forest.event_values.push_back(value.get<std::string>());
    }
  }
  forest.covariates = parse_covariates(doc);

  const Json& times = array_of(doc, "", "event_times", 0, true);
  for (size_t k = 0; k < times.size(); ++k) {
    const float t = float_value(times[k], "event_times", "event_times[" + std::to_string(k) + "]");
    // Compared after rounding to float, so 16777216 followed by 16777217 is refused as equal. The
    // ascending time indices of a leaf mean ascending times only if this holds.
    if (!forest.event_times.empty() && !(t > forest.event_times.back()))
      refuse("event_times", "not strictly ascending at entry " + std::to_string(k));
    forest.event_times.push_back(t);
  }
  if (forest.event_times.empty()) refuse("", "\"event_times\" is empty: a forest needs an event");

  const Json& oob = field(doc, "", "out_of_bag");
  if (!oob.is_null()) {
    ForestOutOfBag out;
    out.records = static_cast<int>(whole(field(oob, "out_of_bag", "records"), "out_of_bag", "records", 0, forest.n_records));
    out.c = optional_double(field(oob, "out_of_bag", "c"), "out_of_bag", "c");
    out.ibs = optional_double(field(oob, "out_of_bag", "ibs"), "out_of_bag", "ibs");
    out.horizon = optional_double(field(oob, "out_of_bag", "horizon"), "out_of_bag", "horizon").value_or(0);
    const Json& importance = field(oob, "out_of_bag", "importance");
    if (!importance.is_null()) {
      if (!importance.is_array() || importance.size() != forest.covariates.size())
        refuse("out_of_bag", "\"importance\" is not an array of one entry per covariate");
      for (size_t j = 0; j < importance.size(); ++j)
        out.importance.push_back(
            optional_double(importance[j], "out_of_bag", "importance").value_or(std::numeric_limits<double>::quiet_NaN()));
    }
    const Json& risk = array_of(oob, "out_of_bag", "risk", static_cast<size_t>(forest.n_records));
    for (const Json& r : risk) out.risk.push_back(optional_double(r, "out_of_bag", "risk").value_or(std::numeric_limits<double>::quiet_NaN()));
    forest.out_of_bag = std::move(out);
  }
  // The length must equal n_trees, so the options and the trees agree in the forest returned.
  const Json& trees = array_of(doc, "", "trees", static_cast<size_t>(o.trees));
  forest.trees.reserve(trees.size());
  for (size_t t = 0; t < trees.size(); ++t)
    forest.trees.push_back(
        parse_tree(trees[t], t, forest.covariates, forest.event_times.size(), forest.weighted, forest.delayed_entry));
  return forest;
}

struct TooDeep {};
// A forest file needs six nested containers: the document, trees, a tree, sets, a pair and its
// slot list.
constexpr int kMaxDepth = 8;

// Does not return, which is why the handlers in parse_forest_json need no return after it.
[[noreturn]] void file_refusal(const std::string& file, const std::string& what) {
  input_failure(format_message("%s: %s\n", file.c_str(), what.c_str()));
}

}  // namespace

void write_forest_json(std::FILE* out, const ForestModel& forest) {
  const ForestOptions& o = forest.options;
  Writer w(out);
  // is_forest_text looks for exactly these first bytes, without spaces and with format as the
  // first field. A file laid out otherwise can still be parsed but is not recognised by it.
  w.text("{\"format\":\"oxlan-forest\",\"format_version\":").number(kForestFormatVersion);
  w.text(",\n\"method\":").string(method_name(o.method)).text(",\"method_number\":").number(o.method);
  // Counts the trees held rather than repeating options.trees, since the reader compares this
  // number with the length of the trees array.
  w.text(",\"n_trees\":").number(static_cast<int>(forest.trees.size()));
  w.text(",\"mtry\":").number(o.mtry).text(",\"sample_fraction\":").number(o.sample_fraction);
  w.text(",\"bootstrap\":").boolean(o.bootstrap).text(",\"seed\":").number(o.seed);
  w.text(",\"max_cuts\":").number(o.max_cuts);
  w.text(",\n\"growth\":{\"min_split\":").number(o.rules.min_split).text(",\"min_leaf\":").number(o.rules.min_leaf);
  w.text(",\"max_depth\":").number(o.rules.max_depth).text(",\"max_nodes\":").number(o.rules.max_nodes);
  w.text(",\"nominal_order\":").boolean(o.rules.nominal_order).text("}");
  w.text(",\n\"n_records\":").number(forest.n_records);
  if (forest.weighted) w.text(",\"counts\":\"weighted\"");
  if (forest.delayed_entry) w.text(",\"entry\":true");
  if (!forest.time_column.empty()) {
    w.text(",\"response\":{\"time\":").string(forest.time_column).text(",\"status\":").string(forest.status_column);
    w.text(",\"event\":").array(forest.event_values, [&](const std::string& value) { w.string(value); }).text("}");
  }
  w.text(",\n\"covariates\":").array(forest.covariates, [&](const TreeCovariate& c) {
    // The position comes from the address of c within the vector, which works because
    // Writer::array passes the elements themselves and not copies.
    w.text("{\"number\":").number(static_cast<int>(&c - forest.covariates.data()) + 1).text(",\"name\":").string(c.name);
    w.text(",\"kind\":\"").text(kind_text(c.kind)).text("\",\"categories\":");
    // A nominal covariate without categories is written as [], because the reader refuses null for
    // that kind.
    if (c.kind != CovariateKind::nominal && c.categories.empty()) {
      w.text("null}");
      return;
    }
    w.array(c.categories, [&](const std::pair<int, std::string>& cat) {
      w.text("{\"code\":").number(cat.first).text(",\"label\":").string(cat.second).text("}");
    });
    w.text("}");
  });
  w.text(",\n\"event_times\":").numbers(forest.event_times);
  w.text(",\n\"out_of_bag\":");
  if (!forest.out_of_bag) {
    w.text("null");
  } else {
    const ForestOutOfBag& oob = *forest.out_of_bag;
    w.text("{\"records\":").number(oob.records);
    // An absent score passes through NaN to null, and optional_double makes it absent again.
    w.text(",\"c\":").number(oob.c.value_or(std::numeric_limits<double>::quiet_NaN()));
    w.text(",\"ibs\":").number(oob.ibs.value_or(std::numeric_limits<double>::quiet_NaN()));
    w.text(",\"horizon\":").number(oob.horizon);
    w.text(",\"importance\":");
    if (oob.importance.empty()) {
      w.text("null");
    } else {
      w.numbers(oob.importance);
    }
    w.text(",\n\"risk\":").numbers(oob.risk).text("}");
  }
  w.text(",\n\"trees\":[");
  for (size_t t = 0; t < forest.trees.size(); ++t) {
    w.text(t == 0 ? "\n" : ",\n");
    write_tree(w, forest.trees[t]);
  }
  w.text("\n]}\n");
}

std::string forest_json(const ForestModel& forest) {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* f = open_memstream(&buffer, &size);
  if (f == nullptr) nrerror("allocation failure: out of memory");
  write_forest_json(f, forest);
  // Closing comes before buffer and size are read, since a memory stream brings them up to date
  // when flushed or closed. The Writer has already handed over its text: it was destroyed when
  // write_forest_json returned.
  std::fclose(f);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

ForestModel parse_forest_json(const std::string& text, const std::string& file) {
  Json doc;
  try {
    doc = Json::parse(text, [](int depth, Json::parse_event_t, Json&) {
      // Throwing from the callback stops the parse at the first level too deep, before the rest of
      // the text is turned into values. TooDeep is no Json::exception, so it has a handler of its
      // own.
      if (depth > kMaxDepth) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    file_refusal(file, format_message("nested deeper than %d levels, not a forest file", kMaxDepth));
  } catch (const Json::exception& e) {
    std::string what = e.what();
    if (what.size() > 160) what = what.substr(0, 157) + "...";
    file_refusal(file, "not a JSON document: " + what);
  }
  try {
    return parse_document(doc);
  } catch (const Refusal& r) {
    file_refusal(file, r.message);
  } catch (const Json::exception& e) {
    // Catches library errors raised while fields are converted, so they too end as one refusal
    // that names the file.
    file_refusal(file, std::string("not a forest file: ") + e.what());
  }
}

namespace {

std::string read_whole(const std::string& file) {
  struct stat info {};
  // Opening a folder can succeed and fail only at the first read, so folders are told apart here.
  // If stat itself fails, the fopen below reports the reason.
  if (::stat(file.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) file_refusal(file, "a folder, not a forest file");
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) file_refusal(file, std::string("cannot open the file: ") + std::strerror(errno));
  std::string text;
  char block[1 << 16];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, in.get())) > 0) text.append(block, got);
  // fread returns 0 at the end of the file and on an error alike; ferror tells a whole text from a
  // broken one.
  if (std::ferror(in.get())) file_refusal(file, std::string("cannot read the file: ") + std::strerror(errno));
  return text;
}

}  // namespace

ForestModel load_forest_file(const std::string& file) { return parse_forest_json(read_whole(file), file); }

bool is_forest_text(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  const std::string head = "{\"format\":\"oxlan-forest\"";
  return start != std::string::npos && text.compare(start, head.size(), head) == 0;
}

bool is_forest_file(const std::string& file) {
  // Only a regular file is read: a FIFO or a device is left to the tree file's refusal.
  struct stat info {};
  // Tested before fopen, because opening a FIFO for reading can wait for a writer.
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!in) return false;
  // The searched head is 24 bytes long and 63 are read, so up to 39 characters of leading white
  // space are tolerated.
  char head[64] = {};
  const size_t got = std::fread(head, 1, sizeof head - 1, in.get());
  return is_forest_text(std::string(head, got));
}

}  // namespace oxlan
