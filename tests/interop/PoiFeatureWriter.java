// Writes, with Apache POI HSSF, a workbook that uses many features of the file format at once,
// for the round trip through quarvel-cli copy: several sheets (one hidden, one very hidden),
// fonts, fills, borders and number formats, a custom palette colour, merged blocks, hyperlinks
// of every kind, notes, a picture, conditional formats, data validation, defined names,
// formulas with cached results, rich text, column widths and row heights, hidden rows and
// columns, frozen panes, the 1904 date system and a few thousand strings, so that the shared
// string table goes on in CONTINUE records.
// Usage: java PoiFeatureWriter OUT.xls

import java.io.ByteArrayOutputStream;
import java.io.FileOutputStream;
import java.io.OutputStream;
import java.util.Calendar;
import java.util.GregorianCalendar;
import java.util.zip.CRC32;
import java.util.zip.Deflater;

import org.apache.poi.common.usermodel.HyperlinkType;
import org.apache.poi.hssf.record.DateWindow1904Record;
import org.apache.poi.hssf.usermodel.HSSFCell;
import org.apache.poi.hssf.usermodel.HSSFCellStyle;
import org.apache.poi.hssf.usermodel.HSSFClientAnchor;
import org.apache.poi.hssf.usermodel.HSSFComment;
import org.apache.poi.hssf.usermodel.HSSFConditionalFormattingRule;
import org.apache.poi.hssf.usermodel.HSSFCreationHelper;
import org.apache.poi.hssf.usermodel.HSSFDataFormat;
import org.apache.poi.hssf.usermodel.HSSFFont;
import org.apache.poi.hssf.usermodel.HSSFFormulaEvaluator;
import org.apache.poi.hssf.usermodel.HSSFHyperlink;
import org.apache.poi.hssf.usermodel.HSSFName;
import org.apache.poi.hssf.usermodel.HSSFPalette;
import org.apache.poi.hssf.usermodel.HSSFPatriarch;
import org.apache.poi.hssf.usermodel.HSSFRichTextString;
import org.apache.poi.hssf.usermodel.HSSFRow;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFSheetConditionalFormatting;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.hssf.util.HSSFColor.HSSFColorPredefined;
import org.apache.poi.ss.usermodel.BorderStyle;
import org.apache.poi.ss.usermodel.ComparisonOperator;
import org.apache.poi.ss.usermodel.DataValidation;
import org.apache.poi.ss.usermodel.DataValidationConstraint;
import org.apache.poi.ss.usermodel.DataValidationHelper;
import org.apache.poi.ss.usermodel.FillPatternType;
import org.apache.poi.ss.usermodel.Font;
import org.apache.poi.ss.usermodel.HorizontalAlignment;
import org.apache.poi.ss.usermodel.SheetVisibility;
import org.apache.poi.ss.usermodel.Workbook;
import org.apache.poi.ss.util.CellRangeAddress;
import org.apache.poi.ss.util.CellRangeAddressList;

public class PoiFeatureWriter {
  private static HSSFCell cell(HSSFSheet sheet, int row, int col) {
    HSSFRow r = sheet.getRow(row);
    if (r == null) r = sheet.createRow(row);
    HSSFCell c = r.getCell(col);
    return c != null ? c : r.createCell(col);
  }

  // A small PNG: a 16 x 16 colour gradient, written without any image library.
  private static byte[] png() throws Exception {
    ByteArrayOutputStream raw = new ByteArrayOutputStream();
    for (int y = 0; y < 16; y++) {
      raw.write(0);  // no filter
      for (int x = 0; x < 16; x++) {
        raw.write(x * 16);
        raw.write(y * 16);
        raw.write(128);
      }
    }
    Deflater deflater = new Deflater();
    deflater.setInput(raw.toByteArray());
    deflater.finish();
    byte[] buffer = new byte[4096];
    int packed = deflater.deflate(buffer);
    ByteArrayOutputStream out = new ByteArrayOutputStream();
    out.write(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    chunk(out, "IHDR", new byte[] {0, 0, 0, 16, 0, 0, 0, 16, 8, 2, 0, 0, 0});
    byte[] idat = new byte[packed];
    System.arraycopy(buffer, 0, idat, 0, packed);
    chunk(out, "IDAT", idat);
    chunk(out, "IEND", new byte[0]);
    return out.toByteArray();
  }

  private static void chunk(ByteArrayOutputStream out, String type, byte[] data) throws Exception {
    int n = data.length;
    out.write(new byte[] {(byte) (n >>> 24), (byte) (n >>> 16), (byte) (n >>> 8), (byte) n});
    byte[] t = type.getBytes("US-ASCII");
    out.write(t);
    out.write(data);
    CRC32 crc = new CRC32();
    crc.update(t);
    crc.update(data);
    long c = crc.getValue();
    out.write(new byte[] {(byte) (c >>> 24), (byte) (c >>> 16), (byte) (c >>> 8), (byte) c});
  }

  public static void main(String[] args) throws Exception {
    HSSFWorkbook book = new HSSFWorkbook();
    HSSFCreationHelper helper = book.getCreationHelper();
    HSSFDataFormat formats = book.createDataFormat();

    // The 1904 date system: POI has no setter, but keeps the record.
    DateWindow1904Record date1904 =
        (DateWindow1904Record) book.getInternalWorkbook().findFirstRecordBySid(
            DateWindow1904Record.sid);
    date1904.setWindowing((short) 1);

    HSSFSheet data = book.createSheet("Data");
    HSSFSheet hidden = book.createSheet("Hidden");
    HSSFSheet veryHidden = book.createSheet("Very hidden");
    HSSFSheet strings = book.createSheet("Strings");
    book.setSheetVisibility(1, SheetVisibility.HIDDEN);
    book.setSheetVisibility(2, SheetVisibility.VERY_HIDDEN);
    cell(hidden, 0, 0).setCellValue("hidden sheet");
    cell(veryHidden, 0, 0).setCellValue("very hidden sheet");

    // Defined names: a range, a constant and one local to a sheet.
    HSSFName amounts = book.createName();
    amounts.setNameName("Amounts");
    amounts.setRefersToFormula("SUM(Data!$B$2:$B$21)");
    HSSFName rate = book.createName();
    rate.setNameName("Rate");
    rate.setRefersToFormula("0.19");
    HSSFName local = book.createName();
    local.setNameName("Labels");
    local.setSheetIndex(3);
    local.setRefersToFormula("Strings!$A$1:$A$3000");
    book.setPrintArea(0, "$A$1:$E$22");

    // A palette colour of our own, used as a fill.
    HSSFPalette palette = book.getCustomPalette();
    palette.setColorAtIndex(HSSFColorPredefined.LAVENDER.getIndex(), (byte) 0x12, (byte) 0x9A,
                            (byte) 0x5C);

    HSSFFont bold = book.createFont();
    bold.setFontName("Verdana");
    bold.setBold(true);
    bold.setFontHeightInPoints((short) 12);
    HSSFFont italic = book.createFont();
    italic.setFontName("Times New Roman");
    italic.setItalic(true);
    italic.setUnderline(Font.U_DOUBLE);
    italic.setColor(HSSFColorPredefined.RED.getIndex());

    HSSFCellStyle header = book.createCellStyle();
    header.setFont(bold);
    header.setFillForegroundColor(HSSFColorPredefined.LAVENDER.getIndex());
    header.setFillPattern(FillPatternType.SOLID_FOREGROUND);
    header.setBorderBottom(BorderStyle.DOUBLE);
    header.setAlignment(HorizontalAlignment.CENTER);
    HSSFCellStyle money = book.createCellStyle();
    money.setDataFormat(formats.getFormat("#,##0.00 \"EUR\";[Red]-#,##0.00 \"EUR\""));
    HSSFCellStyle date = book.createCellStyle();
    date.setDataFormat(formats.getFormat("yyyy-mm-dd hh:mm"));
    HSSFCellStyle percent = book.createCellStyle();
    percent.setDataFormat(formats.getFormat("0.0%"));
    percent.setRotation((short) 45);

    String[] heads = {"Item", "Amount", "When", "Share", "Total"};
    for (int c = 0; c < heads.length; c++) {
      HSSFCell h = cell(data, 0, c);
      h.setCellValue(heads[c]);
      h.setCellStyle(header);
    }
    Calendar when = new GregorianCalendar(2024, Calendar.MARCH, 1, 13, 45);
    for (int r = 1; r <= 20; r++) {
      cell(data, r, 0).setCellValue("Item " + r);
      HSSFCell amount = cell(data, r, 1);
      amount.setCellValue(r * 12.5 - 100);
      amount.setCellStyle(money);
      HSSFCell at = cell(data, r, 2);
      at.setCellValue(when);
      at.setCellStyle(date);
      when.add(Calendar.HOUR, 7);
      HSSFCell share = cell(data, r, 3);
      share.setCellValue(r / 20.0);
      share.setCellStyle(percent);
      HSSFCell total = cell(data, r, 4);
      total.setCellFormula("B" + (r + 1) + "*D" + (r + 1) + "+SUM($B$2:B" + (r + 1) + ")");
      total.setCellStyle(money);
    }
    cell(data, 21, 0).setCellValue(true);
    cell(data, 21, 1).setCellErrorValue((byte) 0x07);  // #DIV/0!
    cell(data, 21, 2).setCellFormula("IF(A22,\"yes\",\"no\")&\" \"&TEXT(B2,\"0.0\")");
    cell(data, 21, 3).setCellFormula("Amounts");
    cell(data, 21, 4).setCellFormula("1/0");

    // Rich text: three runs.
    HSSFRichTextString rich = new HSSFRichTextString("plain, bold and italic");
    rich.applyFont(7, 11, bold);
    rich.applyFont(16, 22, italic);
    cell(data, 22, 0).setCellValue(rich);

    // Merged blocks.
    cell(data, 24, 0).setCellValue("merged across");
    data.addMergedRegion(new CellRangeAddress(24, 24, 0, 3));
    cell(data, 25, 0).setCellValue("merged block");
    data.addMergedRegion(new CellRangeAddress(25, 27, 0, 1));

    // Hyperlinks of each kind.
    Object[][] links = {
        {HyperlinkType.URL, "https://example.com/path?q=1#frag", "web"},
        {HyperlinkType.EMAIL, "mailto:someone@example.com?subject=Hello", "mail"},
        {HyperlinkType.FILE, "../data/measurements.csv", "file"},
        {HyperlinkType.DOCUMENT, "'Strings'!B7", "place in this workbook"},
    };
    for (int i = 0; i < links.length; i++) {
      HSSFHyperlink link = helper.createHyperlink((HyperlinkType) links[i][0]);
      link.setAddress((String) links[i][1]);
      link.setLabel((String) links[i][2]);
      HSSFCell at = cell(data, 30 + i, 0);
      at.setCellValue((String) links[i][2]);
      at.setHyperlink(link);
    }

    // Notes and a picture on the drawing layer.
    HSSFPatriarch drawing = data.createDrawingPatriarch();
    for (int i = 0; i < 3; i++) {
      HSSFComment note = drawing.createCellComment(new HSSFClientAnchor(0, 0, 0, 0,
          (short) 6, 1 + 4 * i, (short) 9, 4 + 4 * i));
      note.setString(new HSSFRichTextString("Note number " + (i + 1) + " about row " + (2 + i)));
      note.setAuthor("Tester " + i);
      cell(data, 1 + i, 1).setCellComment(note);
    }
    int picture = book.addPicture(png(), Workbook.PICTURE_TYPE_PNG);
    drawing.createPicture(new HSSFClientAnchor(0, 0, 0, 0, (short) 10, 2, (short) 13, 9), picture);

    // Conditional formats and data validation.
    HSSFSheetConditionalFormatting conditional = data.getSheetConditionalFormatting();
    HSSFConditionalFormattingRule negative =
        conditional.createConditionalFormattingRule(ComparisonOperator.LT, "0", null);
    negative.createFontFormatting().setFontColorIndex(HSSFColorPredefined.RED.getIndex());
    HSSFConditionalFormattingRule big =
        conditional.createConditionalFormattingRule(ComparisonOperator.BETWEEN, "50", "150");
    big.createPatternFormatting().setFillBackgroundColor(HSSFColorPredefined.YELLOW.getIndex());
    conditional.addConditionalFormatting(
        new CellRangeAddress[] {CellRangeAddress.valueOf("B2:B21")},
        new HSSFConditionalFormattingRule[] {negative, big});
    conditional.addConditionalFormatting(
        new CellRangeAddress[] {CellRangeAddress.valueOf("E2:E21")},
        conditional.createConditionalFormattingRule("E2>100"));
    DataValidationHelper validation = data.getDataValidationHelper();
    DataValidationConstraint list =
        validation.createExplicitListConstraint(new String[] {"low", "medium", "high"});
    DataValidation dv = validation.createValidation(list, new CellRangeAddressList(1, 20, 5, 5));
    dv.createPromptBox("Level", "Pick one");
    data.addValidationData(dv);
    DataValidationConstraint whole = validation.createIntegerConstraint(
        DataValidationConstraint.OperatorType.BETWEEN, "1", "10");
    data.addValidationData(
        validation.createValidation(whole, new CellRangeAddressList(1, 20, 6, 6)));

    // Layout: widths, heights, hidden row and column, frozen panes, zoom.
    data.setColumnWidth(0, 20 * 256);
    data.setColumnWidth(2, 18 * 256 + 100);
    data.setColumnHidden(7, true);
    data.getRow(0).setHeightInPoints(30);
    data.getRow(5).setZeroHeight(true);
    data.createFreezePane(1, 1);
    data.setZoom(130);

    // Thousands of distinct strings: the shared string table needs CONTINUE records.
    for (int r = 0; r < 3000; r++) {
      cell(strings, r, 0).setCellValue(String.format("String %05d with some words to fill", r));
      String other = r % 2 == 0 ? "Ünïcödé ✓ " : "Ελληνικά ";
      cell(strings, r, 1).setCellValue(other + r);
    }

    HSSFFormulaEvaluator.evaluateAllFormulaCells(book);
    try (OutputStream out = new FileOutputStream(args[0])) {
      book.write(out);
    }
  }
}
