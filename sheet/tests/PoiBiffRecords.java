// The records of each workbook as Apache POI's BiffViewer lists them, for the record layer's
// check: one JVM for every file. Prints "file<TAB>PATH", then "OFFSET<TAB>SID<TAB>SIZE" per
// record, then "end<TAB>ok" or "end<TAB>failed".
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

public class PoiBiffRecords {
    private static final Pattern LINE =
        Pattern.compile("^Offset=0x[0-9A-F]+\\((\\d+)\\) recno=\\d+ sid=0x([0-9A-F]{4}) size=0x[0-9A-F]+\\((\\d+)\\)");

    public static void main(String[] args) throws Exception {
        PrintStream real = System.out;
        for (String path : args) {
            ByteArrayOutputStream captured = new ByteArrayOutputStream();
            boolean ok = true;
            System.setOut(new PrintStream(captured, true, "UTF-8"));
            try {
                org.apache.poi.hssf.dev.BiffViewer.main(new String[] {path});
            } catch (Throwable t) {
                ok = false;
            } finally {
                System.setOut(real);
            }
            StringBuilder out = new StringBuilder();
            out.append("file\t").append(path).append('\n');
            for (String line : captured.toString("UTF-8").split("\n")) {
                Matcher m = LINE.matcher(line);
                if (m.find())
                    out.append(m.group(1)).append('\t').append(Integer.parseInt(m.group(2), 16))
                        .append('\t').append(m.group(3)).append('\n');
            }
            out.append("end\t").append(ok ? "ok" : "failed").append('\n');
            real.print(out);
            real.flush();
        }
    }
}
