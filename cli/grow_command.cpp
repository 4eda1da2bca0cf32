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
#include "cli/progress.h"
#include "data/derived.h"
#include "data/reader.h"
#include "engine/fit.h"
#include "evaluate/cross_validation.h"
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

int usage_failure(const std::string& message) {
  std::fprintf(stderr, "oxlan: %s\n%s", message.c_str(), short_usage().c_str());
  return 2;
}

bool exists(const std::string& name) {
  std::error_code ignored;
  return std::filesystem::exists(std::filesystem::symlink_status(name, ignored));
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

// Walks of more subsets than this are warned of: at the log-rank test's
// speed they take seconds to minutes.
constexpr long long kLongWalk = 1LL << 20;

// The warning of a long subset walk, once per covariate in a run.
class WalkWarnings {
 public:
  explicit WalkWarnings(const DataSet& data) : data_(data), warned_(static_cast<size_t>(data.n_meas), false) {}

  // The warning's text, or empty when the walk is short or was warned of.
  std::string warning(const WalkProgress& walk) {
    if (walk.subsets <= kLongWalk) return {};
    const std::lock_guard lock(mutex_);
    const auto v = static_cast<size_t>(walk.covariate);
    if (v >= warned_.size() || warned_[v]) return {};
    warned_[v] = true;
    const std::string name =
        v < data_.names.size() ? data_.names[v] : "x" + std::to_string(walk.covariate + 1);
    return format_message(
        "oxlan: warning: nominal covariate \"%s\" has %d categories in node %d, so its split search there scores "
        "%lld subsets of them; this may take minutes (--nominal-order scores %d cuts instead)\n",
        name.c_str(), walk.categories, walk.node, walk.subsets, walk.categories - 1);
  }

 private:
  const DataSet& data_;
  std::mutex mutex_;
  std::vector<bool> warned_;
};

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

int run_grow(const GrowRequest& request) {
  const std::string report_name = request.stem + ".inf";
  const std::string figname = request.stem + ".ps";
  const std::string json_name = request.stem + ".json";
  const std::string html_name = request.stem + ".html";
  // Per method run: the tree's picture and its leaves' curves.
  std::vector<std::string> svg_names;
  if (request.svg) {
    for (const int method : request.methods) {
      const std::string stem = request.stem + "-m" + std::to_string(method);
      svg_names.push_back(stem + ".svg");
      svg_names.push_back(stem + "-km.svg");
    }
  }

  const std::filesystem::path folder = std::filesystem::path(request.stem).parent_path();
  std::error_code error;
  if (!folder.empty() && !std::filesystem::is_directory(folder, error))
    return usage_failure("--output: the folder '" + folder.string() + "' does not exist");
  if (!request.force) {
    std::vector<std::string> names{report_name, figname};
    if (request.json) names.push_back(json_name);
    names.insert(names.end(), svg_names.begin(), svg_names.end());
    if (request.html) names.push_back(html_name);
    for (const std::string& name : names) {
      if (exists(name)) {
        std::fprintf(stderr, "oxlan: %s exists; use -f to overwrite it\n", name.c_str());
        return 2;
      }
    }
  }

  std::string reading = request.data_file;  // the file that messages of the reading name
  Messages messages;
  try {
    try {
      const RunSettings environment = settings_from_environment();
      const int threads = request.threads > 0 ? request.threads : environment.threads;
      TableRequest roles = request.table_roles;
      roles.nominal_limits = nominal_limits(request.rules);
      // Cross-validation takes the data set as read and classifies each
      // training part itself; the data set is classified after it.
      DataSet data;
      if (request.cv_pruning) {
        if (request.table) {
          read_table(roles, data, {threads});
        } else {
          read_data(request.data_file, data, {threads, kReadBlockSize, kReadChunkSize, roles.nominal_limits});
        }
      } else {
        data = request.table ? load_table(roles, threads) : load_data_file(request.data_file, threads, roles.nominal_limits);
      }
      require_events(data);
      reading.clear();
      if (!request.quiet) {
        for (const std::string& note : data.notes) std::printf("note: %s\n", note.c_str());
        // As R's "(n observations deleted due to missingness)".
        const int left_out = data.n_records - data.n_obs;
        if (left_out > 0)
          std::printf("(%d record%s left out for a missing time or status)\n", left_out, left_out == 1 ? "" : "s");
        messages.flush();
      }

      FitOptions options;
      options.methods = request.methods;
      options.rules = request.rules;
      options.threads = threads;
      options.max_cuts = request.max_cuts > 0 ? request.max_cuts : environment.max_cuts;
      options.messages = [](const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); };

      // Opened before the cross-validation, so that an interrupt removes them.
      OutputSet outputs;
      std::FILE* const report = outputs.open(report_name);
      std::FILE* const drawing = outputs.open(figname);
      std::vector<PruneSelection> selections;
      if (request.cv_pruning) {
        selections = choose_prune_stats(data, options, *request.cv_pruning);
        classify_covariates(data);
      }

      std::optional<Progress> progress;
      // Asked for, or on a terminal unless the run is to be quiet.
      if (request.progress || (!request.quiet && ::isatty(STDERR_FILENO))) {
        progress.emplace(stderr, usable_covariates(data));
        options.method_started = [&progress](int method) { progress->start_method(method); };
        options.covariate_searched = [&progress](int node, int) { progress->covariate_searched(node); };
      }
      WalkWarnings walk_warnings(data);
      // The ordered search was used when the rules ask for it and a nominal covariate is usable.
      bool ordered_nominal = false;
      for (int v = 0; v < data.n_meas; ++v) ordered_nominal = ordered_nominal || (request.rules.nominal_order && data.catg[v] > 1);
      options.subsets_walked = [&](const WalkProgress& walk) {
        if (walk.walked == 0) {
          const std::string warning = walk_warnings.warning(walk);
          if (!warning.empty()) {
            if (progress) {
              progress->note(warning);
            } else {
              std::fputs(warning.c_str(), stderr);
            }
          }
        }
        if (progress) progress->subsets_walked(walk);
      };
      options.method_done = [&](const MethodFit& m) {
        if (progress) progress->finish();
        if (!request.quiet) {
          std::printf("method %d (%s): %d node%s grown, %d after pruning", m.method, method_info(m.method).name,
                      m.grown_nodes, m.grown_nodes == 1 ? "" : "s", m.pruned_nodes);
          if (!selections.empty())
            std::printf("%s", selection_text(selections[static_cast<size_t>(m.page - 1)]).c_str());
          if (m.node_limit) std::printf("; growth stopped at the %d-node limit", request.rules.max_nodes);
          if (ordered_nominal) std::printf("; nominal covariates split in the order of their O - E");
          std::printf("\n%s\n", importance_line(data, m.tree).c_str());
          messages.flush();
          if (!selections.empty()) {
            std::fflush(stdout);
            for (const std::string& w : selection_warnings(selections[static_cast<size_t>(m.page - 1)]))
              std::fprintf(stderr, "oxlan: warning: method %d (%s): %s\n", m.method, method_info(m.method).name, w.c_str());
          }
        }
      };

      FitResult result = fit(data, options);
      std::vector<TreeRecord> records;
      ps_format(drawing);
      for (MethodFit& m : result.methods) {
        print_report_block(report, m.tree, m.page == 1);
        draw_tree_page(drawing, m.page, m.tree);
        if (!selections.empty()) m.tree.prune_selection = selections[static_cast<size_t>(m.page - 1)];
        records.push_back(std::move(m.tree));
      }
      end_ps(drawing, static_cast<int>(records.size()));
      if (request.json) write_tree_json(outputs.open(json_name), data, records);
      if (request.svg) {
        for (size_t r = 0; r < records.size(); ++r) {
          write_svg(outputs.open(svg_names[2 * r]), tree_svg(data, records[r]));
          write_svg(outputs.open(svg_names[2 * r + 1]), km_panel_svg(data, records[r]));
        }
      }
      if (request.html) write_html_report(outputs.open(html_name), data, records);
      outputs.commit();

      if (!request.quiet) {
        std::printf("report:  %s\ndrawing: %s\n", report_name.c_str(), figname.c_str());
        if (request.json) std::printf("trees:   %s\n", json_name.c_str());
        for (const std::string& name : svg_names) std::printf("picture: %s\n", name.c_str());
        if (request.html) std::printf("page:    %s\n", html_name.c_str());
        messages.flush();
      }
      return messages.status();
    } catch (const std::bad_alloc&) {
      nrerror("allocation failure: out of memory");
    }
  } catch (const UsageError& e) {
    return usage_failure(e.message);
  } catch (const ProgramExit& e) {
    show_on_command_line(e, reading);
    return e.status & 0xFF;
  } catch (const std::exception& e) {
    // Anything else is a fault of the program: said as a fatal error, after
    // the temporary files are gone, instead of an abort that leaves them.
    std::fflush(stdout);
    std::fprintf(stderr, "oxlan: the run could not be completed: %s\n", e.what());
    return 1;
  }
}

}  // namespace oxlan
