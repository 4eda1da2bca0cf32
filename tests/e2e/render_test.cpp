// The drawing in a real PostScript interpreter: every page renders without an
// interpreter error, is not blank, and keeps its marks on the letter media;
// for hand-built trees and for the program's drawing of the bundled example.
// Skipped where Ghostscript is not installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "output/drawing.h"
#include "output/postscript.h"
#include "output/hand_tree.h"

namespace oxlan {
namespace {

namespace fs = std::filesystem;
using testing::HandTree;

struct Command {
  int status;
  std::string output;  // standard output and standard error together
};

Command run(const std::string& command) {
  Command result{-1, {}};
  std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, got);
  result.status = pclose(pipe);
  return result;
}

// A path as one shell word.
std::string quoted(const fs::path& path) {
  std::string word(1, '\'');
  word += path.string();
  word += '\'';
  return word;
}

bool have_ghostscript() { return run("command -v gs").status == 0; }

struct Box {
  int llx, lly, urx, ury;
};

// Renders every page to PNG and measures the marks of every page; fails the
// test on an interpreter error.
std::vector<Box> render(const fs::path& document, const fs::path& png_dir) {
  const Command png = run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -sOutputFile=" +
                          quoted(png_dir / "page-%d.png") + " " + quoted(document));
  EXPECT_EQ(png.status, 0) << png.output;
  EXPECT_EQ(png.output.find("Error"), std::string::npos) << png.output;

  const Command bbox = run("gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=bbox " + quoted(document));
  EXPECT_EQ(bbox.status, 0) << bbox.output;
  EXPECT_EQ(bbox.output.find("Error"), std::string::npos) << bbox.output;
  std::vector<Box> boxes;
  std::istringstream lines(bbox.output);
  for (std::string line; std::getline(lines, line);) {
    Box box;
    if (std::sscanf(line.c_str(), "%%%%BoundingBox: %d %d %d %d", &box.llx, &box.lly, &box.urx, &box.ury) == 4)
      boxes.push_back(box);
  }
  return boxes;
}

// Every page produced a PNG and carries marks that lie on the 595 x 841 media.
void expect_pages_drawn(const std::vector<Box>& boxes, const fs::path& png_dir, int pages) {
  ASSERT_EQ(static_cast<int>(boxes.size()), pages);
  for (int page = 1; page <= pages; ++page) {
    const fs::path png = png_dir / ("page-" + std::to_string(page) + ".png");
    EXPECT_TRUE(fs::exists(png) && fs::file_size(png) > 0) << png;
    const Box& box = boxes[page - 1];
    EXPECT_LT(box.llx, box.urx) << "page " << page << " is blank";
    EXPECT_LT(box.lly, box.ury) << "page " << page << " is blank";
    EXPECT_TRUE(box.llx > 0 && box.lly > 0 && box.urx < 595 && box.ury < 841) << "page " << page << " runs off";
  }
}

class Render : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!have_ghostscript()) GTEST_SKIP() << "Ghostscript (gs) is not installed; the drawing cannot be rendered";
    dir_ = fs::temp_directory_path() / ("oxlan-render-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    if (!dir_.empty() && !HasFailure()) fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(Render, HandDrawnTreesRenderOnePagePerTree) {
  HandTree nominal;
  NodeRecord& root = nominal.split(0, 1);
  root.nominal = true;
  root.right_slots.set(category_slot(2));
  HandTree pruned = HandTree::full(3);
  pruned.collapse(4);
  const HandTree trees[] = {HandTree(), nominal, pruned, HandTree::chain(6), HandTree::full(4)};

  const fs::path document = dir_ / "hand.ps";
  std::FILE* out = std::fopen(document.c_str(), "w");
  ASSERT_NE(out, nullptr);
  ps_format(out);
  int page = 0;
  for (const HandTree& hand : trees) draw_tree_page(out, ++page, hand.tree);
  end_ps(out, page);
  ASSERT_EQ(std::fclose(out), 0);

  expect_pages_drawn(render(document, dir_), dir_, page);
}

// All five methods on the bundled example, and on the data sets whose labels
// carry appended missing-value copies (NA) and nominal codes above 8.
TEST_F(Render, ProgramDrawsFivePagesForEveryExample) {
  for (const std::string data : {"examples/veteran.dat", "examples/lung.dat", "tests/golden/veteran-recoded.dat"}) {
    SCOPED_TRACE(data);
    const std::string name = fs::path(data).filename();
    const std::string base = name.substr(0, name.find('.'));
    const e2e::RunResult run = e2e::run_oxlan(name + "\n\n", {{name, e2e::source_file(data)}});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    const fs::path pages = dir_ / base;
    fs::create_directories(pages);
    const fs::path document = pages / (base + ".ps");
    std::ofstream(document, std::ios::binary) << run.files.at(base + ".ps");
    expect_pages_drawn(render(document, pages), pages, 5);
  }
}

}  // namespace
}  // namespace oxlan
