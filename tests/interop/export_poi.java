// What Apache POI HSSF reads of the look of each cell of a grid export: font, fill, borders and
// wrap beside type, value, number format and formula text; and per sheet the merged regions,
// hyperlinks, the widths of the first 16 columns and the row heights. One JSON document on
// standard output, for export_interop.py:
//
// {"files": [{"path", "error", "warnings", "sheets": [{"name", "cells": [{"row", "col", "type",
//   "value", "format", "formula", "font": {"name", "height", "bold", "italic", "underline",
//   "strikeout", "color"}, "fill": {"pattern", "fg"}, "borders": {"top", "bottom", "left",
//   "right"}, "wrap"}], "merged": ["B2:C3"], "links": [[row, col, address, label]],
//   "columns": [width...], "rows": [[row, height]]}]}]}

import java.io.File;
import java.util.ArrayList;
import java.util.List;
import org.apache.poi.hssf.usermodel.HSSFCell;
import org.apache.poi.hssf.usermodel.HSSFCellStyle;
import org.apache.poi.hssf.usermodel.HSSFFont;
import org.apache.poi.hssf.usermodel.HSSFHyperlink;
import org.apache.poi.hssf.usermodel.HSSFRow;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.poifs.filesystem.POIFSFileSystem;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.DateUtil;
import org.apache.poi.util.POILogger;
import org.apache.poi.util.SystemOutLogger;

final class ExportPoi {
  /// POI's own warnings, installed through its logger property: they count as failures.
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

  public static void main(String[] args) {
    StringBuilder out = new StringBuilder("{\"files\": [");
    for (int i = 0; i < args.length; i++) {
      out.append(i > 0 ? ",\n" : "\n").append(dumpFile(args[i]));
    }
    System.out.print(out.append("\n]}\n"));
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
    out.append(", \"sheets\": [");
    for (int s = 0; s < wb.getNumberOfSheets(); s++) {
      HSSFSheet sheet = wb.getSheetAt(s);
      out.append(s > 0 ? ",\n" : "\n").append("{\"name\": ").append(quote(sheet.getSheetName()));
      out.append(", \"cells\": [");
      boolean first = true;
      for (int r = sheet.getFirstRowNum(); r <= sheet.getLastRowNum(); r++) {
        HSSFRow row = sheet.getRow(r);
        if (row == null) {
          continue;
        }
        for (int c = Math.max(0, row.getFirstCellNum()); c < row.getLastCellNum(); c++) {
          HSSFCell cell = row.getCell(c);
          if (cell == null) {
            continue;
          }
          out.append(first ? "\n " : ",\n ");
          first = false;
          dumpCell(wb, cell, out);
        }
      }
      out.append("], \"merged\": [");
      for (int i = 0; i < sheet.getNumMergedRegions(); i++) {
        out.append(i > 0 ? ", " : "").append(quote(sheet.getMergedRegion(i).formatAsString()));
      }
      out.append("], \"links\": [");
      List<HSSFHyperlink> links = sheet.getHyperlinkList();
      for (int i = 0; i < links.size(); i++) {
        HSSFHyperlink link = links.get(i);
        out.append(i > 0 ? ", " : "").append("[").append(link.getFirstRow()).append(", ");
        out.append(link.getFirstColumn()).append(", ").append(quote(link.getAddress()));
        out.append(", ").append(quote(link.getLabel())).append("]");
      }
      out.append("], \"columns\": [");
      for (int c = 0; c < 16; c++) {
        out.append(c > 0 ? ", " : "").append(sheet.getColumnWidth(c));
      }
      out.append("], \"rows\": [");
      first = true;
      for (int r = sheet.getFirstRowNum(); r <= sheet.getLastRowNum(); r++) {
        HSSFRow row = sheet.getRow(r);
        if (row == null) {
          continue;
        }
        out.append(first ? "" : ", ").append("[").append(r).append(", ").append(row.getHeight());
        out.append("]");
        first = false;
      }
      out.append("]}");
    }
    out.append("]");
  }

  private static void dumpCell(HSSFWorkbook wb, HSSFCell cell, StringBuilder out) {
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
        value = Double.toString(cell.getNumericCellValue());
        break;
      case STRING:
        typeName = "string";
        value = quote(cell.getRichStringCellValue().getString());
        break;
      case BOOLEAN:
        typeName = "boolean";
        value = cell.getBooleanCellValue() ? "true" : "false";
        break;
      case BLANK:
        typeName = "blank";
        value = "null";
        break;
      default:
        typeName = String.valueOf(type).toLowerCase();
        value = "null";
        break;
    }
    HSSFCellStyle style = cell.getCellStyle();
    HSSFFont font = style.getFont(wb);
    out.append("{\"row\": ").append(cell.getRowIndex()).append(", \"col\": ");
    out.append(cell.getColumnIndex()).append(", \"type\": ").append(quote(typeName));
    out.append(", \"value\": ").append(value);
    out.append(", \"format\": ").append(quote(style.getDataFormatString()));
    out.append(", \"formula\": ").append(formula == null ? "null" : quote(formula));
    out.append(", \"font\": {\"name\": ").append(quote(font.getFontName()));
    out.append(", \"height\": ").append(font.getFontHeight());
    out.append(", \"bold\": ").append(font.getBold());
    out.append(", \"italic\": ").append(font.getItalic());
    out.append(", \"underline\": ").append(font.getUnderline());
    out.append(", \"strikeout\": ").append(font.getStrikeout());
    out.append(", \"color\": ").append(font.getColor()).append("}");
    out.append(", \"fill\": {\"pattern\": ").append(quote(String.valueOf(style.getFillPattern())));
    out.append(", \"fg\": ").append(style.getFillForegroundColor()).append("}");
    out.append(", \"borders\": {\"top\": ").append(quote(String.valueOf(style.getBorderTop())));
    out.append(", \"bottom\": ").append(quote(String.valueOf(style.getBorderBottom())));
    out.append(", \"left\": ").append(quote(String.valueOf(style.getBorderLeft())));
    out.append(", \"right\": ").append(quote(String.valueOf(style.getBorderRight()))).append("}");
    out.append(", \"wrap\": ").append(style.getWrapText()).append("}");
  }

  private static String quote(String s) {
    if (s == null) {
      return "null";
    }
    StringBuilder b = new StringBuilder("\"");
    for (char ch : s.toCharArray()) {
      switch (ch) {
        case '"':
          b.append("\\\"");
          break;
        case '\\':
          b.append("\\\\");
          break;
        case '\n':
          b.append("\\n");
          break;
        case '\r':
          b.append("\\r");
          break;
        case '\t':
          b.append("\\t");
          break;
        default:
          if (ch < 0x20) {
            b.append(String.format("\\u%04x", (int) ch));
          } else {
            b.append(ch);
          }
      }
    }
    return b.append("\"").toString();
  }
}
