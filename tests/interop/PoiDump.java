// Prints what Apache POI HSSF reads from each .xls file named on the command line, as one
// JSON document on standard output. Used by check_readers.py; the JSON is written by hand so
// the dumper needs nothing beyond POI itself.
//
// Output: {"files": [{"path": ..., "error": null | "Exception: message", "warnings": [...],
//          "date1904": bool, "property_sets": {"<stream name>": bool, ...},
//          "sheets": [{"name": ..., "visibility": "visible" | "hidden" | "very_hidden",
//                      "cells": [[row, col, type, value, format, formula-or-null], ...]}]}]}
// A formula cell is reported with the type and value of its cached result.
//
// With --full as the first argument, each file and sheet carries more of what POI reads, for
// comparing two files with each other: "names" [[name, sheet index, formula]], "pictures"
// [[format, bytes]], and per sheet "merged" ["A1:B2"], "hyperlinks" [[first row, last row,
// first col, last col, type, address, label, text mark]], "columns" [[width, hidden] x 256],
// "rows" [[row, height, hidden]], "comments" [[ref, author, text]], "validations" (count) and
// "conditional_formats" (count). A part POI fails to read shows as "error: <exception>".

import java.io.File;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.apache.poi.hssf.usermodel.HSSFComment;
import org.apache.poi.hssf.usermodel.HSSFHyperlink;
import org.apache.poi.hssf.usermodel.HSSFName;
import org.apache.poi.hssf.usermodel.HSSFPictureData;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.ss.util.CellAddress;
import org.apache.poi.ss.util.CellRangeAddress;
import org.apache.poi.hpsf.DocumentSummaryInformation;
import org.apache.poi.hpsf.SummaryInformation;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.DateUtil;
import org.apache.poi.ss.usermodel.FormulaError;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;
import org.apache.poi.util.POILogger;
import org.apache.poi.util.SystemOutLogger;

public final class PoiDump {
  /// Collects POI's own warnings and errors; POI logs problems it works around instead of
  /// throwing, and those count as failures too. Installed through POI's logger property.
  public static final class Collector extends SystemOutLogger {
    static final List<String> messages = new ArrayList<>();
    private String category = "";

    @Override
    public void initialize(String cat) {
      category = cat;
    }

    @Override
    public boolean check(int level) {
      return level >= POILogger.WARN;
    }

    @Override
    protected void _log(int level, Object obj) {
      if (check(level)) {
        messages.add(category + ": " + obj);
      }
    }

    @Override
    protected void _log(int level, Object obj, Throwable exception) {
      if (check(level)) {
        messages.add(category + ": " + obj + " (" + exception + ")");
      }
    }
  }

  private static boolean full = false;

  public static void main(String[] args) {
    StringBuilder out = new StringBuilder("{\"files\": [");
    int first = 0;
    if (args.length > 0 && args[0].equals("--full")) {
      full = true;
      first = 1;
    }
    for (int i = first; i < args.length; i++) {
      if (i > first) {
        out.append(",");
      }
      out.append("\n").append(dumpFile(args[i]));
    }
    out.append("\n]}\n");
    System.out.print(out);
    System.out.flush();
  }

  private static String dumpFile(String path) {
    Collector.messages.clear();
    StringBuilder body = new StringBuilder();
    String error = null;
    try (POIFSFileSystem fs = new POIFSFileSystem(new File(path), true);
         HSSFWorkbook wb = new HSSFWorkbook(fs)) {
      dumpWorkbook(wb, body);
    } catch (Throwable e) {
      error = e.toString();
    }
    StringBuilder out = new StringBuilder("{\"path\": ").append(quote(path));
    out.append(", \"error\": ").append(error == null ? "null" : quote(error));
    out.append(", \"warnings\": [");
    for (int i = 0; i < Collector.messages.size(); i++) {
      out.append(i > 0 ? ", " : "").append(quote(Collector.messages.get(i)));
    }
    out.append("]");
    if (error == null) {
      out.append(body);
    }
    return out.append("}").toString();
  }

  private static void dumpWorkbook(HSSFWorkbook wb, StringBuilder out) {
    out.append(", \"date1904\": ").append(wb.getInternalWorkbook().isUsing1904DateWindowing());
    // Reading the property sets makes POI parse them; an unreadable one comes back as null.
    SummaryInformation si = wb.getSummaryInformation();
    DocumentSummaryInformation dsi = wb.getDocumentSummaryInformation();
    out.append(", \"property_sets\": {")
        .append(quote(SummaryInformation.DEFAULT_STREAM_NAME))
        .append(": ")
        .append(si != null)
        .append(", ")
        .append(quote(DocumentSummaryInformation.DEFAULT_STREAM_NAME))
        .append(": ")
        .append(dsi != null)
        .append("}");
    out.append(", \"sheets\": [");
    for (int s = 0; s < wb.getNumberOfSheets(); s++) {
      Sheet sheet = wb.getSheetAt(s);
      String visibility = wb.isSheetVeryHidden(s) ? "very_hidden"
          : wb.isSheetHidden(s)                   ? "hidden"
                                                  : "visible";
      out.append(s > 0 ? "," : "").append("\n {\"name\": ").append(quote(sheet.getSheetName()));
      out.append(", \"visibility\": ").append(quote(visibility)).append(", \"cells\": [");
      boolean first = true;
      for (Row row : sheet) {
        for (Cell cell : row) {
          out.append(first ? "\n  " : ",\n  ");
          first = false;
          dumpCell(cell, out);
        }
      }
      out.append("]");
      if (full) {
        dumpSheetDetails((HSSFSheet) sheet, out);
      }
      out.append("}");
    }
    out.append("]");
    if (full) {
      dumpWorkbookDetails(wb, out);
    }
  }

  /// Something POI reads on demand, as JSON; a failure to read it becomes a string.
  private interface Part {
    void write(StringBuilder out) throws Exception;
  }

  private static void part(StringBuilder out, String key, Part part) {
    StringBuilder body = new StringBuilder();
    try {
      part.write(body);
    } catch (Throwable e) {
      body.setLength(0);
      body.append(quote("error: " + e));
    }
    out.append(", ").append(quote(key)).append(": ").append(body);
  }

  private static void dumpWorkbookDetails(HSSFWorkbook wb, StringBuilder out) {
    part(out, "names", body -> {
      body.append("[");
      for (int i = 0; i < wb.getNumberOfNames(); i++) {
        HSSFName name = wb.getNameAt(i);
        String formula;
        try {
          formula = name.getRefersToFormula();
        } catch (RuntimeException e) {
          formula = "error: " + e;
        }
        body.append(i > 0 ? ", " : "").append("[").append(quote(name.getNameName()));
        body.append(", ").append(name.getSheetIndex()).append(", ").append(quote(formula));
        body.append("]");
      }
      body.append("]");
    });
    part(out, "pictures", body -> {
      body.append("[");
      List<HSSFPictureData> pictures = wb.getAllPictures();
      for (int i = 0; i < pictures.size(); i++) {
        HSSFPictureData picture = pictures.get(i);
        body.append(i > 0 ? ", " : "").append("[").append(quote(picture.getMimeType()));
        body.append(", ").append(picture.getData().length).append("]");
      }
      body.append("]");
    });
  }

  private static void dumpSheetDetails(HSSFSheet sheet, StringBuilder out) {
    part(out, "merged", body -> {
      body.append("[");
      for (int i = 0; i < sheet.getNumMergedRegions(); i++) {
        CellRangeAddress range = sheet.getMergedRegion(i);
        body.append(i > 0 ? ", " : "").append(quote(range.formatAsString()));
      }
      body.append("]");
    });
    part(out, "hyperlinks", body -> {
      body.append("[");
      List<HSSFHyperlink> links = sheet.getHyperlinkList();
      for (int i = 0; i < links.size(); i++) {
        HSSFHyperlink link = links.get(i);
        body.append(i > 0 ? ", " : "").append("[").append(link.getFirstRow());
        body.append(", ").append(link.getLastRow()).append(", ").append(link.getFirstColumn());
        body.append(", ").append(link.getLastColumn());
        body.append(", ").append(quote(String.valueOf(link.getType())));
        body.append(", ").append(quote(link.getAddress()));
        body.append(", ").append(quote(link.getLabel()));
        body.append(", ").append(quote(link.getTextMark())).append("]");
      }
      body.append("]");
    });
    part(out, "columns", body -> {
      body.append("[");
      for (int c = 0; c < 256; c++) {
        body.append(c > 0 ? ", " : "").append("[").append(sheet.getColumnWidth(c));
        body.append(", ").append(sheet.isColumnHidden(c)).append("]");
      }
      body.append("]");
    });
    part(out, "rows", body -> {
      body.append("[");
      boolean first = true;
      for (Row row : sheet) {
        body.append(first ? "" : ", ").append("[").append(row.getRowNum());
        body.append(", ").append(row.getHeight()).append(", ").append(row.getZeroHeight());
        body.append("]");
        first = false;
      }
      body.append("]");
    });
    part(out, "comments", body -> {
      body.append("[");
      Map<CellAddress, HSSFComment> comments = new TreeMap<>(sheet.getCellComments());
      boolean first = true;
      for (Map.Entry<CellAddress, HSSFComment> e : comments.entrySet()) {
        HSSFComment comment = e.getValue();
        body.append(first ? "" : ", ").append("[").append(quote(e.getKey().formatAsString()));
        body.append(", ").append(quote(comment.getAuthor()));
        body.append(", ").append(
            quote(comment.getString() == null ? null : comment.getString().getString()));
        body.append("]");
        first = false;
      }
      body.append("]");
    });
    part(out, "validations", body -> body.append(sheet.getDataValidations().size()));
    part(out, "conditional_formats",
         body -> body.append(sheet.getSheetConditionalFormatting().getNumConditionalFormattings()));
  }

  private static void dumpCell(Cell cell, StringBuilder out) {
    CellType type = cell.getCellType();
    String formula = null;
    if (type == CellType.FORMULA) {
      formula = cell.getCellFormula();
      type = cell.getCachedFormulaResultType();
    }
    String typeName;
    String value;
    switch (type) {
      case NUMERIC:
        typeName = DateUtil.isCellDateFormatted(cell) ? "date" : "number";
        value = number(cell.getNumericCellValue());
        break;
      case STRING:
        typeName = "string";
        value = quote(cell.getRichStringCellValue().getString());
        break;
      case BOOLEAN:
        typeName = "boolean";
        value = cell.getBooleanCellValue() ? "true" : "false";
        break;
      case ERROR:
        typeName = "error";
        value = quote(errorText(cell.getErrorCellValue()));
        break;
      case BLANK:
        typeName = "blank";
        value = "null";
        break;
      default:
        typeName = "unknown:" + type;
        value = "null";
        break;
    }
    out.append("[").append(cell.getRowIndex()).append(", ").append(cell.getColumnIndex());
    out.append(", ").append(quote(typeName)).append(", ").append(value);
    out.append(", ").append(quote(cell.getCellStyle().getDataFormatString()));
    out.append(", ").append(formula == null ? "null" : quote(formula)).append("]");
  }

  private static String errorText(byte code) {
    try {
      return FormulaError.forInt(code).getString();
    } catch (IllegalArgumentException e) {
      return "#UNKNOWN(" + code + ")";
    }
  }

  private static String number(double v) {
    if (Double.isNaN(v) || Double.isInfinite(v)) {
      return quote(Double.toString(v)); // JSON has no NaN or infinity; the driver flags strings
    }
    return Double.toString(v);
  }

  private static String quote(String s) {
    if (s == null) {
      return "null";
    }
    StringBuilder q = new StringBuilder("\"");
    for (int i = 0; i < s.length(); i++) {
      char c = s.charAt(i);
      switch (c) {
        case '"':
          q.append("\\\"");
          break;
        case '\\':
          q.append("\\\\");
          break;
        case '\n':
          q.append("\\n");
          break;
        case '\r':
          q.append("\\r");
          break;
        case '\t':
          q.append("\\t");
          break;
        default:
          if (c < 0x20 || c >= 0x7f) {
            q.append(String.format("\\u%04x", (int) c));
          } else {
            q.append(c);
          }
      }
    }
    return q.append("\"").toString();
  }
}
