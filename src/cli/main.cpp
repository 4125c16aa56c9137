// quarvel-cli: command-line front end of the workbook engine.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <exception>
#include <string>

#include "common/stream.h"
#include "ole2/empty_workbook.h"
#include "ole2/workbook_document.h"

namespace {

// Writes the empty workbook the way every save does: the template's workbook stream goes back
// into a document rebuilt from the template's other streams.
void RunNew(const std::string& path) {
  auto source = quarvel::OpenEmptyWorkbookTemplate();
  const quarvel::TWorkbookDocument document = quarvel::LoadWorkbookDocument(*source);
  quarvel::TMemoryStream out;
  quarvel::SaveWorkbookDocument(document.OtherStreams, document.Workbook, out);
  quarvel::WriteFileAtomically(path, out.Bytes());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Quarvel: measurement series to Excel 97-2003 workbooks", "quarvel-cli"};
  app.require_subcommand(1);

  std::string new_path;
  CLI::App* new_cmd = app.add_subcommand("new", "Write an empty workbook (one sheet, \"Sheet1\")");
  new_cmd->add_option("OUT", new_path, "Workbook file to create (.xls)")->required();

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return 2;
  }

  try {
    if (*new_cmd) RunNew(new_path);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "quarvel-cli: %s\n", e.what());
    return 1;
  }
  return 0;
}
