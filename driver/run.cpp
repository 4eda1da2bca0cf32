// The console dialogue: the banner, the reading of the data, the two output files
// (report <stem>.inf, drawing <stem>.ps), the method menu, and the fit of the
// chosen methods at the program's fixed growth rules, each method written as
// soon as it is done.
#include "driver/run.h"

#include <cstdio>
#include <new>

#include "driver/console.h"
#include "engine/fit.h"
#include "output/drawing.h"
#include "output/postscript.h"
#include "output/report.h"

namespace oxlan {

namespace {

void print_banner() {
  const char* const rule = "==========================================================\n";
  std::fputs(rule, stdout);
  std::fputs("This OXLAN program grows survival trees using 4 splitting\n", stdout);
  std::fputs("rules: the exponential likelihood, the log-rank statistic,\n", stdout);
  std::fputs("the Kaplan-Meier distance, and an impurity of time and\n", stdout);
  std::fputs("censoring normalized adaptively or globally, and draws the\n", stdout);
  std::fputs("pruned trees in PostScript.\n\n", stdout);
  std::fputs("Warning: the users of this program bear all responsibilities\n", stdout);
  std::fputs("for their own use. Feel free to inform me the errors or \n", stdout);
  std::fputs("submit suggestions.\n\n", stdout);
  std::fputs("Last updated: December 23, 2026\n", stdout);
  std::fputs(rule, stdout);
  std::fputs("\n", stdout);
}

// The menu: 1 to 5 for one method, 0 for all five.
int choose_method(const std::string& outfile) {
  std::fputs("-----------------------------------------------------------------------\n", stdout);
  std::fputs("Choose splitting method \n [enter for all splitting method(default)] or\n", stdout);
  std::fputs(" 1 for Likelihood or\n", stdout);
  std::fputs(" 2 for Log-Rank or\n", stdout);
  std::fputs(" 3 for Kaplan-Meiser Distance or\n", stdout);
  std::fputs(" 4 for Adaptive Normalization or\n", stdout);
  std::fputs(" 5 for Global Normalization\n", stdout);
  std::fflush(stdout);
  const int c = std::getchar();  // only this character counts
  int method = 0;
  if (c >= '1' && c <= '5') {
    std::printf("Your choice is Method %c\n", c);
    method = c - '0';
  } else {
    std::fputs("Your choose ALL methods\n", stdout);
  }
  std::printf("\n\nThe initial and prune tree output are in %s\n", outfile.c_str());
  return method;
}

}  // namespace

void close_output(OutputFile& file, const std::string& name) {
  std::FILE* f = file.release();
  bool failed = std::ferror(f) != 0;
  if (std::fclose(f) != 0) failed = true;  // the last buffered bytes are written here
  if (failed) input_failure(format_message("Cannot write to file %s. The disk may be full.\n", name.c_str()));
}

namespace {

// Opens the output files, shows the menu and fits the chosen methods.
void similarity(const DataSet& data, const RunSettings& settings) {
  const std::string outfile = data.outfile + ".inf";
  const std::string figname = data.prefix_file + ".ps";

  if (std::FILE* existing = std::fopen(outfile.c_str(), "r")) {
    std::fclose(existing);
    std::printf("%s Exist, program will overwrite it!!! (Use control-C to break)\n", outfile.c_str());
    wait_for_key();
  }
  OutputFile report(std::fopen(outfile.c_str(), "w"));
  if (!report) input_failure(format_message("Cannot over-write to file %s. It seems protected.\n", outfile.c_str()));
  OutputFile drawing(std::fopen(figname.c_str(), "w"));
  if (!drawing) input_failure(format_message("Cannot over-write to file %s. It seems protected.\n", figname.c_str()));
  ps_format(drawing.get());
  close_output(drawing, figname);
  drawing.reset(std::fopen(figname.c_str(), "a"));
  if (!drawing) input_failure(format_message("Cannot append to file %s. It seems protected.\n", figname.c_str()));

  const int chosen = choose_method(outfile);
  FitOptions options;
  if (chosen != 0) options.methods = {chosen};
  options.threads = settings.threads;
  options.max_cuts = settings.max_cuts;
  options.messages = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  options.method_done = [&](const MethodFit& m) {
    print_report_block(report.get(), m.tree, m.page == 1);
    std::printf("***Draw page %d in postscript file %s\n", m.page, figname.c_str());
    draw_tree_page(drawing.get(), m.page, m.tree);
  };
  const FitResult result = fit(data, options);
  end_ps(drawing.get(), static_cast<int>(result.methods.size()));
  close_output(report, outfile);
  close_output(drawing, figname);
}

}  // namespace

int run_program() {
  try {
    try {
      const RunSettings settings = settings_from_environment();
      print_banner();
      const DataSet data = load_data_file(ask_file_name(), settings.threads);
      similarity(data, settings);
      return 0;
    } catch (const std::bad_alloc&) {
      // Memory ran out outside the allocators (a data token without end, for
      // instance): a fatal error like theirs, not an abort.
      nrerror("allocation failure: out of memory");
    }
  } catch (const ProgramExit& e) {
    show_in_dialogue(e);
    return e.status & 0xFF;  // -1 is seen as 255
  }
}

}  // namespace oxlan
