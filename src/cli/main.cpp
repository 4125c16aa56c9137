// quarvel-cli: command-line front end of the workbook engine.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "cli/copy.h"
#include "cli/dump.h"
#include "cli/export.h"
#include "cli/go.h"
#include "cli/load_csv.h"
#include "cli/serve_demo.h"
#include "cli/set.h"
#include "common/stream.h"
#include "ole2/empty_workbook.h"
#include "ole2/workbook_document.h"
#include "xls/adapter/locale_settings.h"

namespace {

constexpr const char* kChartHelp =
    "After the data sheet, a chart sheet \"<sheet> chart\": one line per column of numbers, "
    "named by its header, over the time column when it was exported";

// Writes the empty workbook the way every save does: the template's workbook stream goes back
// into a document rebuilt from the template's other streams.
void RunNew(const std::string& path) {
  auto source = quarvel::OpenEmptyWorkbookTemplate();
  const quarvel::TWorkbookDocument document = quarvel::LoadWorkbookDocument(*source);
  quarvel::TMemoryStream out;
  quarvel::SaveWorkbookDocument(document.OtherStreams, document.Workbook, out);
  quarvel::WriteFileAtomically(path, out.Bytes());
}

// Prints what the record layer reads from a workbook file.
void RunDump(const std::string& path, bool with_records) {
  const std::string text = quarvel::cli::DumpWorkbookFile(path, with_records).dump(2) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Quarvel: measurement series to Excel 97-2003 workbooks", "quarvel-cli"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "quarvel-cli " QUARVEL_VERSION,
                       "Print the version and exit");

  std::string new_path;
  CLI::App* new_cmd = app.add_subcommand("new", "Write an empty workbook (one sheet, \"Sheet1\")");
  new_cmd->add_option("OUT", new_path, "Workbook file to create (.xls)")->required();

  std::string dump_path;
  bool dump_records = false;
  CLI::App* dump_cmd = app.add_subcommand(
      "dump", "Print the sheets, fonts, formats, cell formats and strings of a workbook as JSON");
  dump_cmd->add_option("FILE", dump_path, "Workbook file to read (.xls)")->required();
  dump_cmd->add_flag("--records", dump_records, "Also list every record of the workbook stream");

  std::string copy_in;
  std::string copy_out;
  CLI::App* copy_cmd = app.add_subcommand(
      "copy", "Load a workbook whole into the engine's model and save it to a new file");
  copy_cmd->add_option("IN", copy_in, "Workbook file to read (.xls)")->required();
  copy_cmd->add_option("OUT", copy_out, "Workbook file to write (.xls)")->required();

  std::string set_path;
  std::string set_sheet;
  std::vector<std::string> set_assignments;
  CLI::App* set_cmd = app.add_subcommand(
      "set", "Store texts in cells, typed as the grid export types them (\"=...\" is a formula)");
  set_cmd->add_option("FILE", set_path, "Workbook file (.xls); created when it does not exist")
      ->required();
  set_cmd->add_option("--sheet", set_sheet, "Name of the sheet to write (default: the first)");
  set_cmd->add_option("ASSIGNMENTS", set_assignments, "REF=TEXT, REF in A1 notation")->required();

  std::vector<std::string> load_files;
  std::string load_delimiter = ",";
  CLI::App* load_cmd = app.add_subcommand(
      "load-csv", "Load CSV files into one grid, as the window does, and print it as JSON");
  load_cmd->add_option("FILE", load_files, "CSV files, loaded one after the other")->required();
  load_cmd->add_option("--delimiter", load_delimiter,
                       "Field delimiter: one character, or \"auto\" to detect it");

  quarvel::cli::TExportArguments export_args;
  std::vector<std::string> export_files;
  CLI::App* export_cmd = app.add_subcommand(
      "export", "Load CSV files into grids, as the window does, and export them to a workbook");
  export_cmd
      ->add_option("FILES", export_files,
                   "CSV files, then the workbook file (.xls); several CSV files give one sheet "
                   "each, named after the file")
      ->required()
      ->expected(2, -1);
  export_cmd->add_option("--sheet", export_args.Sheet,
                         "Name of the sheet to write (one CSV file only); an existing sheet of "
                         "that name is emptied and refilled");
  export_cmd
      ->add_option("--grid-start-row", export_args.GridStartRow,
                   "First grid row exported; 0, the default, includes the header line")
      ->check(CLI::NonNegativeNumber);
  export_cmd->add_option("--grid-start-col", export_args.GridStartCol, "First grid column exported")
      ->check(CLI::NonNegativeNumber);
  export_cmd->add_option("--delimiter", export_args.Delimiter,
                         "Field delimiter: one character, or \"auto\" to detect it");
  export_cmd
      ->add_option("--overwrite", export_args.Overwrite,
                   "An existing workbook: \"never\" adds a sheet to it, \"always\" replaces it")
      ->check(CLI::IsMember({"never", "always"}));
  export_cmd->add_option(
      "--data-locale", export_args.DataLocale,
      "Locale the CSV texts are written in (en-US, de_DE.UTF-8): its decimal and thousand "
      "separators and date order type them; the number formats written stay the user's");
  export_cmd->add_flag("--chart", export_args.ChartSheet, kChartHelp);

  quarvel::cli::TGoArguments go_args;
  CLI::App* go_cmd = app.add_subcommand(
      "go",
      "Run the window's Go command in the current folder: download the link's data for "
      "the dates and the term, keep it as data.tmp and export it to "
      "\"<link>_<yyyymmdd>-<yyyymmdd>_<term>.xls\"; exit 3 when a download failed (no "
      "workbook is written then)");
  go_cmd
      ->add_option("--link", go_args.Links,
                   "Link name: field 1 of a line of the link file; give it again for more links, "
                   "run in turn")
      ->required()
      ->expected(1)
      ->take_all();
  go_cmd->add_flag("--whole-table", go_args.WholeTable,
                   "Export the header line and the first column (the times) too");
  go_cmd->add_flag("--chart", go_args.ChartSheet, kChartHelp);
  go_cmd
      ->add_option("--max-time", go_args.MaxTimeSeconds,
                   "Seconds a whole download may take, however steadily data arrives: 0.001 to "
                   "2000000 (default: no limit)");
  go_cmd->add_option("--data-locale", go_args.DataLocale,
                     "Locale the data is written in (en-US, de_DE.UTF-8), over the link's third "
                     "field: its separators and date order type the texts; \"user\": the user's "
                     "locale. Without one, numbers that clearly show another decimal separator "
                     "than the user's are read with it");
  go_cmd->add_option("--links", go_args.LinksFile, "Link file (default: links.ini)");
  go_cmd->add_option("--from", go_args.From, "First day, YYYY-MM-DD")->required();
  go_cmd->add_option("--to", go_args.To, "Last day, YYYY-MM-DD")->required();
  go_cmd->add_option("--term", go_args.Term, "15m, 30m, 1h, 2h, 6h, 8h or 24h")->required();

  int demo_port = 0;
  CLI::App* demo_cmd = app.add_subcommand(
      "serve-demo", "Serve made-up series on 127.0.0.1 for trying \"go\" (until SIGINT/SIGTERM)");
  demo_cmd->add_option("--port", demo_port, "Port; 0, the default, takes a free one")
      ->check(CLI::Range(0, 65535));

  try {
    app.parse(argc, argv);
    if (*export_cmd) {
      export_args.OutFile = export_files.back();
      export_args.CsvFiles.assign(export_files.begin(), export_files.end() - 1);
      if (export_args.CsvFiles.size() > 1 && !export_args.Sheet.empty()) {
        throw CLI::ValidationError("--sheet",
                                   "names the sheet of one CSV file; with several files each "
                                   "sheet is named after its file");
      }
    }
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }
  // Usage errors that the parser cannot see: exit 2 like its own.
  std::optional<std::string> usage;
  if (*go_cmd) usage = quarvel::cli::GoUsageError(go_args);
  if (*export_cmd) usage = quarvel::cli::DelimiterUsageError(export_args.Delimiter);
  if (*load_cmd) usage = quarvel::cli::DelimiterUsageError(load_delimiter);
  if (usage) {
    std::fprintf(stderr, "quarvel-cli: %s\n", usage->c_str());
    return 2;
  }

  try {
    if (*new_cmd) RunNew(new_path);
    if (*dump_cmd) RunDump(dump_path, dump_records);
    if (*copy_cmd) quarvel::cli::CopyWorkbookFile(copy_in, copy_out);
    // The commands that type texts read the user's locale here, once.
    if (*set_cmd) {
      quarvel::cli::SetCellsInFile(set_path, set_sheet, set_assignments,
                                   quarvel::LocaleFromEnvironment());
    }
    if (*export_cmd) quarvel::cli::ExportCsvFiles(export_args, quarvel::LocaleFromEnvironment());
    if (*go_cmd) return quarvel::cli::RunGo(go_args, quarvel::LocaleFromEnvironment());
    if (*demo_cmd) quarvel::cli::RunServeDemo(demo_port);
    if (*load_cmd) {
      const std::string text = quarvel::cli::LoadCsvFilesAsJson(load_files, load_delimiter) + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarvel-cli: %s\n", e.what());
    return 1;
  }
  return 0;
}
