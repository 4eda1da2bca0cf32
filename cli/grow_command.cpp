// The growing call: the engine's fit, as the console dialogue calls it, without
// its prompts, pauses and console lines; the outputs go through an OutputSet
// and appear together at the end.
#include "cli/grow_command.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include "cli/output_files.h"
#include "cli/pdf_file.h"
#include "cli/progress.h"
#include "engine/request.h"
#include "output/html_report.h"
#include "output/json_tree.h"
#include "output/km_panel.h"
#include "output/drawing.h"
#include "output/postscript.h"
#include "output/report.h"
#include "output/svg_tree.h"

namespace oxlan {

namespace {

// The message without the line ends and blanks around it.
std::string trimmed(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(begin, end - begin + 1);
}

// A picture's file: the XML declaration, then the <svg> element.
void write_svg(std::FILE* out, const std::string& svg) {
  std::fputs("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n", out);
  std::fwrite(svg.data(), 1, svg.size(), out);
  if (svg.empty() || svg.back() != '\n') std::fputc('\n', out);
}

int usable_covariates(const DataSet& data) {
  int n = 0;
  for (int v = 0; v < data.n_meas; ++v) n += data.catg[v] != 0 ? 1 : 0;
  return n;
}

// Standard output carries only messages; the results are files. A closed
// pipe (`| head -1`) or a full disk must neither end the run by SIGPIPE nor
// pass unnoticed: the first failure to write is kept for the exit status.
class Messages {
 public:
  Messages() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
  }
  void flush() {
    if ((std::fflush(stdout) != 0 || std::ferror(stdout) != 0) && error_ == 0) error_ = errno != 0 ? errno : EIO;
  }
  // 0, or after the outputs are in place: says that the messages were lost and gives kMessagesLost.
  int status() const {
    if (error_ == 0) return 0;
    std::fprintf(stderr, "oxlan: the outputs are written, but standard output did not take the messages (%s)\n",
                 std::strerror(error_));
    return kMessagesLost;
  }

 private:
  int error_ = 0;
};

// "  importance: NAME VALUE, ..." for the covariates the pruned tree splits on.
std::string importance_line(const DataSet& data, const TreeRecord& record) {
  std::string line = "  importance:";
  const std::vector<CovariateImportance> items = variable_importance(record);
  if (items.empty()) return line + " none (no split kept)";
  for (size_t k = 0; k < items.size(); ++k) {
    char value[64];
    std::snprintf(value, sizeof value, " %.2f", items[k].importance);
    line += (k > 0 ? ", " : " ") + data.names[static_cast<size_t>(items[k].covariate)] + value;
  }
  return line;
}

}  // namespace

void show_on_command_line(const ProgramExit& ending, const std::string& file) {
  std::fflush(stdout);
  const std::string message = trimmed(ending.message);
  if (ending.kind == ExitKind::plain || message.empty()) return;
  if (!file.empty() && message.find(file) == std::string::npos) {
    std::fprintf(stderr, "oxlan: %s: %s\n", file.c_str(), message.c_str());
  } else {
    std::fprintf(stderr, "oxlan: %s\n", message.c_str());
  }
  std::fflush(stderr);
}

namespace {

// The outputs' names of a growing run.
struct OutputNames {
  std::string report, drawing, json, html;
  std::vector<std::string> svg;  // per method run: the tree's picture and its leaves' curves
  std::vector<std::string> pdf;  // the same as PDF
};

OutputNames output_names(const GrowRequest& request) {
  OutputNames names{request.stem + ".inf", request.stem + ".ps", request.stem + ".json", request.stem + ".html", {}, {}};
  for (const int method : request.methods) {
    const std::string stem = request.stem + "-m" + std::to_string(method);
    if (request.svg) names.svg.insert(names.svg.end(), {stem + ".svg", stem + "-km.svg"});
    if (request.pdf) names.pdf.insert(names.pdf.end(), {stem + ".pdf", stem + "-km.pdf"});
  }
  return names;
}

// 0 when the outputs may be written; else the message is shown and the status returned.
int refuse_outputs(const GrowRequest& request, const OutputNames& names) {
  const std::filesystem::path folder = std::filesystem::path(request.stem).parent_path();
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    return usage_failure("--output: the folder '" + folder.string() + "' does not exist");
  std::vector<std::string> all{names.report, names.drawing};
  if (request.json) all.push_back(names.json);
  all.insert(all.end(), names.svg.begin(), names.svg.end());
  all.insert(all.end(), names.pdf.begin(), names.pdf.end());
  if (request.html) all.push_back(names.html);
  if (const auto refusal = outputs_refusal(all, {{"data file", request.data_file}}, request.force)) {
    std::fprintf(stderr, "oxlan: %s\n", refusal->c_str());
    return 2;
  }
  return 0;
}

// The engine's request for the options given.
FitRequest fit_request_of(const GrowRequest& request) {
  FitRequest fit;
  fit.data = data_source(request.data_file, request.table, request.table_roles);
  fit.methods = request.methods;
  fit.rules = request.rules;
  fit.cv_pruning = request.cv_pruning;
  fit.threads = request.threads;
  fit.max_cuts = request.max_cuts;
  fit.spelling = option_spelling;
  fit.messages = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  return fit;
}

// How the data were read: the readers' notes and the records left out.
void show_reading(const DataSet& data) {
  for (const std::string& note : data.notes) std::printf("note: %s\n", note.c_str());
  // As R's "(n observations deleted due to missingness)".
  const int left_out = data.n_records - data.n_obs;
  if (left_out > 0)
    std::printf("(%d record%s left out for a missing time or status)\n", left_out, left_out == 1 ? "" : "s");
}

// The line of a method once its tree is grown and pruned.
void show_method(const MethodFit& m, const DataSet& data, const GrowthRules& rules, bool ordered_nominal) {
  std::printf("method %d (%s): %d node%s grown, %d after pruning", m.method, method_info(m.method).name,
              m.grown_nodes, m.grown_nodes == 1 ? "" : "s", m.pruned_nodes);
  if (m.tree.prune_selection) std::printf("%s", selection_text(*m.tree.prune_selection).c_str());
  if (m.node_limit) std::printf("; growth stopped at the %d-node limit", rules.max_nodes);
  if (ordered_nominal) std::printf("; nominal covariates split in the order of their O - E");
  std::printf("\n%s\n", importance_line(data, m.tree).c_str());
}

// The progress meter and the warnings of long subset walks, set up once the
// data set is classified.
struct RunMeters {
  std::optional<Progress> progress;
  std::optional<WalkWarnings> walks;
  bool ordered_nominal = false;  // the ordered search ran: the rules ask for it and a nominal covariate is usable

  void start(const DataSet& data, const GrowthRules& rules, bool show_progress) {
    if (show_progress) progress.emplace(stderr, usable_covariates(data));
    walks.emplace(data);
    for (int v = 0; v < data.n_meas; ++v) ordered_nominal = ordered_nominal || (rules.nominal_order && data.catg[v] > 1);
  }

  void subsets_walked(const WalkProgress& walk) {
    if (walk.walked == 0 && walks) {
      const std::string warning = walks->warning(walk);
      if (!warning.empty()) {
        if (progress) {
          progress->note(warning);
        } else {
          std::fputs(warning.c_str(), stderr);
        }
      }
    }
    if (progress) progress->subsets_walked(walk);
  }
};

void write_outputs(OutputSet& outputs, std::FILE* report, std::FILE* drawing, const GrowRequest& request,
                   const OutputNames& names, FitModel& model) {
  std::vector<TreeRecord> records;
  ps_format(drawing);
  for (MethodFit& m : model.result.methods) {
    print_report_block(report, m.tree, m.page == 1);
    draw_tree_page(drawing, m.page, m.tree);
    records.push_back(std::move(m.tree));
  }
  end_ps(drawing, static_cast<int>(records.size()));
  const DataSet& data = model.data;
  if (request.json) write_tree_json(outputs.open(names.json), data, records);
  for (size_t r = 0; r < records.size() && (request.svg || request.pdf); ++r) {
    const std::string pictures[2] = {tree_svg(data, records[r], request.pictures),
                                     km_panel_svg(data, records[r], request.pictures)};
    for (size_t k = 0; k < 2; ++k) {
      if (request.svg) write_svg(outputs.open(names.svg[2 * r + k]), pictures[k]);
      if (!request.pdf) continue;
      const std::string failure = svg_to_pdf(pictures[k], outputs.open(names.pdf[2 * r + k]));
      if (!failure.empty())
        input_failure(format_message("--pdf: %s: %s\n", names.pdf[2 * r + k].c_str(), failure.c_str()));
    }
  }
  if (request.html) write_html_report(outputs.open(names.html), data, records, request.pictures);
  outputs.commit();
}

void show_outputs(const GrowRequest& request, const OutputNames& names) {
  std::printf("report:  %s\ndrawing: %s\n", names.report.c_str(), names.drawing.c_str());
  if (request.json) std::printf("trees:   %s\n", names.json.c_str());
  for (const std::string& name : names.svg) std::printf("picture: %s\n", name.c_str());
  for (const std::string& name : names.pdf) std::printf("pdf:     %s\n", name.c_str());
  if (request.html) std::printf("page:    %s\n", names.html.c_str());
}

// The run from the engine's request to the outputs in place; `reading` is
// cleared once the data are read, so that later messages name no file.
int grow_and_write(const GrowRequest& request, const OutputNames& names, std::string& reading, Messages& messages) {
  FitRequest fit_request = fit_request_of(request);
  // The outputs are opened before the cross-validation, so that an interrupt removes them.
  std::optional<OutputSet> outputs;
  std::FILE* report = nullptr;
  std::FILE* drawing = nullptr;
  fit_request.data_read = [&](const DataSet& data) {
    reading.clear();
    if (!request.quiet) {
      show_reading(data);
      messages.flush();
    }
    outputs.emplace();
    report = outputs->open(names.report);
    drawing = outputs->open(names.drawing);
  };
  RunMeters meters;
  // Asked for, or on a terminal unless the run is to be quiet.
  const bool show_progress = request.progress || (!request.quiet && ::isatty(STDERR_FILENO));
  const DataSet* fitted = nullptr;
  fit_request.data_ready = [&](const DataSet& data) {
    fitted = &data;
    meters.start(data, request.rules, show_progress);
  };
  if (show_progress) {
    fit_request.method_started = [&meters](int method) { meters.progress->start_method(method); };
    fit_request.covariate_searched = [&meters](int node, int) { meters.progress->covariate_searched(node); };
  }
  fit_request.subsets_walked = [&meters](const WalkProgress& walk) { meters.subsets_walked(walk); };
  fit_request.method_done = [&](const MethodFit& m) {
    if (meters.progress) meters.progress->finish();
    if (!request.quiet) {
      show_method(m, *fitted, request.rules, meters.ordered_nominal);
      messages.flush();
    }
    // A cross-validated choice at the end of a list given.
    if (m.tree.prune_selection) {
      std::fflush(stdout);
      for (const std::string& w : selection_warnings(*m.tree.prune_selection))
        std::fprintf(stderr, "oxlan: warning: method %d (%s): %s\n", m.method, method_info(m.method).name, w.c_str());
    }
  };

  FitModel model = fit(std::move(fit_request));
  write_outputs(*outputs, report, drawing, request, names, model);
  if (!request.quiet) {
    show_outputs(request, names);
    messages.flush();
  }
  return messages.status();
}

}  // namespace

int run_command(const std::function<int()>& body, const std::function<int(const std::string&)>& usage,
                const std::string& file, const char* what) {
  try {
    return body();
  } catch (const UsageError& e) {
    return usage(e.message);
  } catch (const ProgramExit& e) {
    show_on_command_line(e, file);
    return e.status & 0xFF;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "oxlan: the %s could not be completed: %s\n", what, e.what());
    return 1;
  }
}

int run_grow(const GrowRequest& request) {
  const OutputNames names = output_names(request);
  if (const int refused = refuse_outputs(request, names); refused != 0) return refused;
  std::string reading = request.data_file;  // the file that messages of the reading name
  Messages messages;
  const auto body = [&] {
    try {
      return grow_and_write(request, names, reading, messages);
    } catch (const std::bad_alloc&) {
      nrerror("allocation failure: out of memory");
    }
  };
  return run_command(body, usage_failure, reading, "run");
}

}  // namespace oxlan
