// Lists the cell comments of .xls workbooks as Apache POI reads them: one line per comment,
// "FILE<TAB>SHEET<TAB>ROW<TAB>COL<TAB>TEXT" (sheet by index, row and column 0-based; line
// breaks in the text as \n). A file POI cannot open is reported on standard error.
import java.io.File;
import java.util.Map;

import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.Comment;
import org.apache.poi.ss.usermodel.Sheet;
import org.apache.poi.ss.util.CellAddress;

public class PoiCellComments {
    public static void main(String[] args) {
        for (String path : args) {
            try (HSSFWorkbook book = new HSSFWorkbook(new java.io.FileInputStream(new File(path)))) {
                for (int s = 0; s < book.getNumberOfSheets(); ++s) {
                    Sheet sheet = book.getSheetAt(s);
                    for (Map.Entry<CellAddress, ? extends Comment> e :
                         sheet.getCellComments().entrySet()) {
                        String text = e.getValue().getString().getString();
                        System.out.println(path + "\t" + s + "\t" + e.getKey().getRow() + "\t" +
                                           e.getKey().getColumn() + "\t" +
                                           text.replace("\n", "\\n"));
                    }
                }
            } catch (Exception e) {
                System.err.println(path + ": " + e);
            }
        }
    }
}
