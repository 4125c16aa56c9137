// The same export done by Apache POI HSSF, for comparing times: reads the benchmark's CSV file
// (comma-separated, no quoted fields), types each field as export_bench types it (timestamps
// "yyyy-mm-dd hh:mm" as dates with a date format, numbers as numbers, anything else as text)
// and writes an .xls file. Runs the conversion several times in one JVM and prints the time of
// each run in milliseconds, one per line ("run N: T ms"), the first run being the cold one.
//
//   java -cp poi.jar:commons-collections4.jar:... PoiCsvToXls IN.csv OUT.xls [RUNS]

import java.io.BufferedReader;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.time.LocalDateTime;
import java.time.format.DateTimeFormatter;
import java.time.temporal.ChronoUnit;
import org.apache.poi.hssf.usermodel.HSSFCell;
import org.apache.poi.hssf.usermodel.HSSFCellStyle;
import org.apache.poi.hssf.usermodel.HSSFRow;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;

public final class PoiCsvToXls {
  private static final java.time.LocalDate EPOCH = java.time.LocalDate.of(1899, 12, 30);
  private static final DateTimeFormatter TIMESTAMP = DateTimeFormatter.ofPattern("yyyy-MM-dd HH:mm");

  public static void main(String[] args) throws IOException {
    if (args.length < 2) {
      System.err.println("usage: PoiCsvToXls IN.csv OUT.xls [RUNS]");
      System.exit(2);
    }
    int runs = args.length > 2 ? Integer.parseInt(args[2]) : 1;
    for (int run = 1; run <= runs; run++) {
      long start = System.nanoTime();
      convert(args[0], args[1]);
      long end = System.nanoTime();
      System.out.printf("run %d: %.1f ms%n", run, (end - start) / 1e6);
    }
  }

  // Days since 30 December 1899, the time of day as the fraction (dates after February 1900).
  private static double serial(LocalDateTime t) {
    long days = ChronoUnit.DAYS.between(EPOCH, t.toLocalDate());
    return days + t.toLocalTime().toSecondOfDay() / 86400.0;
  }

  private static void convert(String in, String out) throws IOException {
    try (HSSFWorkbook wb = new HSSFWorkbook();
         BufferedReader reader = Files.newBufferedReader(Paths.get(in), StandardCharsets.UTF_8)) {
      HSSFSheet sheet = wb.createSheet("Sheet1");
      HSSFCellStyle dateStyle = wb.createCellStyle();
      dateStyle.setDataFormat(wb.createDataFormat().getFormat("m/d/yyyy h:mm"));
      String line;
      int r = 0;
      while ((line = reader.readLine()) != null) {
        HSSFRow row = sheet.createRow(r++);
        String[] fields = line.split(",", -1);
        for (int c = 0; c < fields.length; c++) {
          HSSFCell cell = row.createCell(c);
          String text = fields[c];
          if (text.length() == 16 && text.charAt(4) == '-' && text.charAt(13) == ':') {
            cell.setCellValue(serial(LocalDateTime.parse(text, TIMESTAMP)));
            cell.setCellStyle(dateStyle);
            continue;
          }
          try {
            cell.setCellValue(Double.parseDouble(text));
          } catch (NumberFormatException e) {
            cell.setCellValue(text);
          }
        }
      }
      try (OutputStream os = new FileOutputStream(out)) {
        wb.write(os);
      }
    }
  }
}
