// Renders BIFF8 formula tokens as Apache POI (HSSF) reads them, for the formula-token tests: each
// line of standard input is "token-hex<TAB>extra-hex" of a formula in a workbook with the sheets
// Sheet1, Sheet2 and Sheet3. The first output line gives the EXTERNSHEET entries of Sheet1,
// Sheet2, Sheet3 and Sheet1:Sheet3 ("#" and the four numbers); each further line is POI's text of
// one formula, or "!" and the reason when POI cannot read it.
import java.io.BufferedReader;
import java.io.InputStreamReader;
import org.apache.poi.hssf.model.HSSFFormulaParser;
import org.apache.poi.hssf.model.InternalWorkbook;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.formula.Formula;
import org.apache.poi.util.LittleEndianByteArrayInputStream;

public class PoiTokenRender {
    static byte[] bytes(String hex) {
        byte[] out = new byte[hex.length() / 2];
        for (int i = 0; i < out.length; ++i)
            out[i] = (byte) Integer.parseInt(hex.substring(2 * i, 2 * i + 2), 16);
        return out;
    }

    public static void main(String[] args) throws Exception {
        HSSFWorkbook wb = new HSSFWorkbook();
        wb.createSheet("Sheet1");
        wb.createSheet("Sheet2");
        wb.createSheet("Sheet3");
        InternalWorkbook iw = wb.getInternalWorkbook();
        System.out.println("#\t" + iw.checkExternSheet(0) + "\t" + iw.checkExternSheet(1) + "\t"
                           + iw.checkExternSheet(2) + "\t" + iw.checkExternSheet(0, 2));
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, "UTF-8"));
        for (String line; (line = in.readLine()) != null;) {
            String[] parts = line.split("\t", -1);
            byte[] tokens = bytes(parts[0]);
            byte[] extra = bytes(parts.length > 1 ? parts[1] : "");
            byte[] all = new byte[tokens.length + extra.length];
            System.arraycopy(tokens, 0, all, 0, tokens.length);
            System.arraycopy(extra, 0, all, tokens.length, extra.length);
            try {
                Formula f = Formula.read(tokens.length, new LittleEndianByteArrayInputStream(all),
                                         all.length);
                System.out.println(HSSFFormulaParser.toFormulaString(wb, f.getTokens()));
            } catch (RuntimeException e) {
                System.out.println("!" + e);
            }
        }
    }
}
