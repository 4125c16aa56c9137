// Prints the charts Apache POI's HSSFChart finds in each sheet of each workbook, one JSON object
// per line: {"file", "sheet", "sheet_name", "chart", "type", "series": [{"title", "values",
// "categories", "count", "values_ref"}]}. Ranges as POI formats them ("B2:B25"); null when POI
// has none; values_ref is the values' link formula as POI renders it, with its sheet. Then one
// line per workbook: {"file", "names": [{"name", "sheet", "hidden", "formula"}]}, its defined
// names (sheet -1 for a workbook-wide one).
import java.io.File;
import java.io.FileInputStream;
import java.io.InputStream;
import org.apache.poi.hssf.usermodel.HSSFChart;
import org.apache.poi.hssf.usermodel.HSSFEvaluationWorkbook;
import org.apache.poi.hssf.usermodel.HSSFName;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.formula.FormulaRenderer;
import org.apache.poi.ss.util.CellRangeAddressBase;
import org.apache.poi.ss.util.CellReference;

public class PoiChartDump {
  static String quote(String text) {
    if (text == null) return "null";
    StringBuilder out = new StringBuilder("\"");
    for (char c : text.toCharArray()) {
      if (c == '"' || c == '\\') out.append('\\').append(c);
      else if (c < 0x20) out.append(String.format("\\u%04x", (int) c));
      else out.append(c);
    }
    return out.append('"').toString();
  }

  static String range(CellRangeAddressBase r) {
    if (r == null) return "null";
    String first = new CellReference(r.getFirstRow(), r.getFirstColumn()).formatAsString();
    String last = new CellReference(r.getLastRow(), r.getLastColumn()).formatAsString();
    return quote(first + ":" + last);
  }

  public static void main(String[] args) throws Exception {
    for (String path : args) {
      try (InputStream in = new FileInputStream(new File(path));
           HSSFWorkbook book = new HSSFWorkbook(in)) {
        for (int s = 0; s < book.getNumberOfSheets(); ++s) {
          HSSFSheet sheet = book.getSheetAt(s);
          HSSFChart[] charts = HSSFChart.getSheetCharts(sheet);
          for (int c = 0; c < charts.length; ++c) {
            StringBuilder line = new StringBuilder();
            line.append("{\"file\": ").append(quote(path)).append(", \"sheet\": ").append(s)
                .append(", \"sheet_name\": ").append(quote(book.getSheetName(s)))
                .append(", \"chart\": ").append(c)
                .append(", \"type\": ").append(quote(String.valueOf(charts[c].getType())))
                .append(", \"series\": [");
            HSSFChart.HSSFSeries[] series = charts[c].getSeries();
            for (int i = 0; i < series.length; ++i) {
              if (i > 0) line.append(", ");
              line.append("{\"title\": ").append(quote(series[i].getSeriesTitle()))
                  .append(", \"values\": ").append(range(series[i].getValuesCellRange()))
                  .append(", \"categories\": ")
                  .append(range(series[i].getCategoryLabelsCellRange()))
                  .append(", \"count\": ").append(series[i].getNumValues())
                  .append(", \"values_ref\": ")
                  .append(quote(FormulaRenderer.toFormulaString(HSSFEvaluationWorkbook.create(book),
                      series[i].getDataValues().getFormulaOfLink())))
                  .append("}");
            }
            System.out.println(line.append("]}"));
          }
        }
        StringBuilder names = new StringBuilder();
        names.append("{\"file\": ").append(quote(path)).append(", \"names\": [");
        for (int n = 0; n < book.getNumberOfNames(); ++n) {
          HSSFName name = book.getNameAt(n);
          if (n > 0) names.append(", ");
          names.append("{\"name\": ").append(quote(name.getNameName()))
              .append(", \"sheet\": ").append(name.getSheetIndex())
              .append(", \"hidden\": ")
              .append(book.getInternalWorkbook().getNameRecord(n).isHiddenName())
              .append(", \"formula\": ").append(quote(name.getRefersToFormula())).append("}");
        }
        System.out.println(names.append("]}"));
      }
    }
  }
}
