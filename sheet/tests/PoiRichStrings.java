// Text cells with font runs as Apache POI's HSSF writes and reads them.
//
//   -make FILE   writes a workbook of two sheets whose texts have font runs: a short one used by
//                three cells (two sheets), its text again without runs, a plain text, a text
//                long enough to run over several CONTINUE records with runs all along it, and
//                one more rich text (sheet "Rich", column A; sheet "More", A1).
//   FILE...      lists every text cell, one line each:
//                "FILE<TAB>SHEET<TAB>ROW<TAB>COL<TAB>TEXT<TAB>RUNS" (sheet by index, row and
//                column 0-based), RUNS the formatting runs as "START:FONT" joined by ",", FONT
//                the run font's name/height/bold/italic/colour (empty for a plain text). A file
//                POI cannot open is reported on standard error.
import java.io.File;
import java.io.FileInputStream;
import java.io.FileOutputStream;

import org.apache.poi.hssf.usermodel.HSSFCell;
import org.apache.poi.hssf.usermodel.HSSFFont;
import org.apache.poi.hssf.usermodel.HSSFRichTextString;
import org.apache.poi.hssf.usermodel.HSSFRow;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.usermodel.CellType;

public class PoiRichStrings {
    static HSSFFont font(HSSFWorkbook book, boolean bold, boolean italic, short colour) {
        HSSFFont f = book.createFont();
        f.setBold(bold);
        f.setItalic(italic);
        f.setColor(colour);
        f.setFontName(bold ? "Arial" : "Times New Roman");
        f.setFontHeightInPoints((short) (italic ? 12 : 10));
        return f;
    }

    static void put(HSSFSheet sheet, int row, HSSFRichTextString text) {
        HSSFRow r = sheet.getRow(row) != null ? sheet.getRow(row) : sheet.createRow(row);
        r.createCell(0).setCellValue(text);
    }

    static void make(String path) throws Exception {
        try (HSSFWorkbook book = new HSSFWorkbook()) {
            HSSFFont bold = font(book, true, false, (short) 10);
            HSSFFont italic = font(book, false, true, (short) 12);
            HSSFSheet rich = book.createSheet("Rich");
            HSSFSheet more = book.createSheet("More");

            HSSFRichTextString shortRich = new HSSFRichTextString("bold and italic");
            shortRich.applyFont(0, 4, bold);
            shortRich.applyFont(9, 15, italic);
            put(rich, 0, shortRich);
            put(rich, 1, shortRich);
            put(more, 0, shortRich);
            put(rich, 2, new HSSFRichTextString("bold and italic"));
            put(rich, 3, new HSSFRichTextString("a plain text"));

            StringBuilder longText = new StringBuilder();
            for (int i = 0; longText.length() < 9000; ++i)
                longText.append("part ").append(i).append(' ');
            HSSFRichTextString longRich = new HSSFRichTextString(longText.toString());
            for (int at = 0; at + 7 < longText.length(); at += 13)
                longRich.applyFont(at, at + 7, (at / 13) % 2 == 0 ? bold : italic);
            put(rich, 4, longRich);

            HSSFRichTextString edited = new HSSFRichTextString("to be edited");
            edited.applyFont(0, 2, italic);
            put(rich, 5, edited);
            try (FileOutputStream out = new FileOutputStream(path)) {
                book.write(out);
            }
        }
    }

    static String runs(HSSFWorkbook book, HSSFRichTextString text) {
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < text.numFormattingRuns(); ++i) {
            HSSFFont f = book.getFontAt(text.getFontOfFormattingRun(i));
            if (i > 0)
                out.append(',');
            out.append(text.getIndexOfFormattingRun(i)).append(':').append(f.getFontName())
                .append('/').append(f.getFontHeight()).append('/').append(f.getBold())
                .append('/').append(f.getItalic()).append('/').append(f.getColor());
        }
        return out.toString();
    }

    static void list(String path) {
        try (HSSFWorkbook book = new HSSFWorkbook(new FileInputStream(new File(path)))) {
            for (int s = 0; s < book.getNumberOfSheets(); ++s) {
                HSSFSheet sheet = book.getSheetAt(s);
                for (int r = sheet.getFirstRowNum(); r <= sheet.getLastRowNum(); ++r) {
                    HSSFRow row = sheet.getRow(r);
                    if (row == null)
                        continue;
                    for (int c = Math.max(0, row.getFirstCellNum()); c < row.getLastCellNum();
                         ++c) {
                        HSSFCell cell = row.getCell(c);
                        if (cell == null || cell.getCellType() != CellType.STRING)
                            continue;
                        HSSFRichTextString text = cell.getRichStringCellValue();
                        System.out.println(path + "\t" + s + "\t" + r + "\t" + c + "\t" +
                                           text.getString().replace("\n", "\\n") + "\t" +
                                           runs(book, text));
                    }
                }
            }
        } catch (Exception e) {
            System.err.println(path + ": " + e);
        }
    }

    public static void main(String[] args) throws Exception {
        if (args.length == 2 && args[0].equals("-make")) {
            make(args[1]);
            return;
        }
        for (String path : args)
            list(path);
    }
}
