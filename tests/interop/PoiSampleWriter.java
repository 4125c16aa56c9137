// Writes a sample workbook with Apache POI HSSF, from a description in tab-separated lines:
//   sheet  NAME  visible|hidden|veryhidden
//   string TEXT                      (a text cell in column A of the first sheet, one per row)
//   number VALUE  FORMAT             (column C, with that number format)
//   font   NAME  POINTS  BOLD  ITALIC  UNDERLINE  STRIKEOUT   (column E, booleans as true/false)
// Usage: java PoiSampleWriter DESCRIPTION OUT.xls

import java.io.FileOutputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.List;

import org.apache.poi.hssf.usermodel.HSSFCell;
import org.apache.poi.hssf.usermodel.HSSFCellStyle;
import org.apache.poi.hssf.usermodel.HSSFDataFormat;
import org.apache.poi.hssf.usermodel.HSSFFont;
import org.apache.poi.hssf.usermodel.HSSFRow;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.Font;
import org.apache.poi.ss.usermodel.SheetVisibility;

public class PoiSampleWriter {
  private static HSSFRow row(HSSFSheet sheet, int index) {
    HSSFRow row = sheet.getRow(index);
    return row != null ? row : sheet.createRow(index);
  }

  public static void main(String[] args) throws Exception {
    List<String> lines = Files.readAllLines(Paths.get(args[0]), StandardCharsets.UTF_8);
    HSSFWorkbook book = new HSSFWorkbook();
    List<HSSFSheet> sheets = new ArrayList<>();
    int strings = 0;
    int numbers = 0;
    int fonts = 0;
    HSSFDataFormat formats = book.createDataFormat();
    for (String line : lines) {
      if (line.isEmpty()) continue;
      String[] f = line.split("\t", -1);
      switch (f[0]) {
        case "sheet": {
          HSSFSheet sheet = book.createSheet(f[1]);
          sheets.add(sheet);
          int index = sheets.size() - 1;
          if (f[2].equals("hidden")) book.setSheetVisibility(index, SheetVisibility.HIDDEN);
          if (f[2].equals("veryhidden")) {
            book.setSheetVisibility(index, SheetVisibility.VERY_HIDDEN);
          }
          if (index > 0) row(sheet, 0).createCell(0).setCellValue(f[1] + " text");
          break;
        }
        case "string":
          row(sheets.get(0), strings++).createCell(0).setCellValue(f[1]);
          break;
        case "number": {
          HSSFCellStyle style = book.createCellStyle();
          style.setDataFormat(formats.getFormat(f[2]));
          HSSFCell cell = row(sheets.get(0), numbers++).createCell(2);
          cell.setCellValue(Double.parseDouble(f[1]));
          cell.setCellStyle(style);
          break;
        }
        case "font": {
          HSSFFont font = book.createFont();
          font.setFontName(f[1]);
          font.setFontHeightInPoints(Short.parseShort(f[2]));
          font.setBold(Boolean.parseBoolean(f[3]));
          font.setItalic(Boolean.parseBoolean(f[4]));
          font.setUnderline(Boolean.parseBoolean(f[5]) ? Font.U_SINGLE : Font.U_NONE);
          font.setStrikeout(Boolean.parseBoolean(f[6]));
          HSSFCellStyle style = book.createCellStyle();
          style.setFont(font);
          HSSFCell cell = row(sheets.get(0), fonts).createCell(4);
          cell.setCellValue("font " + fonts++);
          cell.setCellStyle(style);
          break;
        }
        default:
          throw new IllegalArgumentException("unknown line: " + f[0]);
      }
    }
    book.setActiveSheet(0);
    try (OutputStream out = new FileOutputStream(args[1])) {
      book.write(out);
    }
    book.close();
  }
}
