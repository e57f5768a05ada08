// Dumps what Apache POI reads from binary Word documents, for comparison with ostx wpstore.
// Run with the JDK's single-file launcher over Debian's POI jars:
//   java -cp /usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar PoiDump.java MODE FILE...
// One JVM serves the whole list. Each file's block starts with "file<TAB>PATH"; a file POI
// cannot read gets "refused<TAB>REASON" instead of its fields.
//
// Modes:
//   fib  the FibBase fields, the story counts and every fc/lcb pair (unsigned), the pairs past
//        the Word 97 block as "extra".
//   text the document text (getDocumentText) as one line "text<TAB>HEX", HEX its UTF-16 code
//        units, four hex digits each.
//   pieces  one line per text piece: "piece<TAB>START<TAB>END<TAB>FC<TAB>8|16<TAB>PRM" (CPs,
//        the byte position of its text, its width, its Prm as an unsigned 16-bit value).
//   runs HWPFLister's character and paragraph run lists with their sprms (--chpx --chpxSprms
//        --papx --papxSprms), as it prints them.
import java.io.FileInputStream;
import java.lang.reflect.Field;

import org.apache.poi.hwpf.HWPFDocument;
import org.apache.poi.hwpf.model.FIBFieldHandler;
import org.apache.poi.hwpf.model.FibBase;
import org.apache.poi.hwpf.model.FileInformationBlock;
import org.apache.poi.hwpf.model.SubdocumentType;

public class PoiDump {
    static final int WORD97_PAIRS = 93;

    static Object privateField(Object owner, String name) throws Exception {
        Field f = owner.getClass().getDeclaredField(name);
        f.setAccessible(true);
        return f.get(owner);
    }

    static void fib(StringBuilder out, HWPFDocument doc) throws Exception {
        FileInformationBlock fib = doc.getFileInformationBlock();
        FibBase b = fib.getFibBase();
        out.append("wIdent\t").append(b.getWIdent() & 0xFFFF).append('\n');
        out.append("nFib\t").append(b.getNFib() & 0xFFFF).append('\n');
        out.append("lid\t").append(b.getLid() & 0xFFFF).append('\n');
        out.append("pnNext\t").append((short) b.getPnNext()).append('\n');
        out.append("flags\t").append(b.getFlags1() & 0xFFFF).append('\n');
        out.append("nFibBack\t").append(b.getNFibBack() & 0xFFFF).append('\n');
        out.append("lKey\t").append(b.getLKey()).append('\n');
        out.append("envr\t").append(b.getEnvr() & 0xFF).append('\n');
        out.append("flags2\t").append(b.getFlags2() & 0xFF).append('\n');
        out.append("cbRgFcLcb\t").append((int) privateField(fib, "_cbRgFcLcb")).append('\n');
        String[] names = {"ccpText", "ccpFtn", "ccpHdd", "ccpAtn", "ccpEdn", "ccpTxbx",
                          "ccpHdrTxbx"};
        SubdocumentType[] types = {SubdocumentType.MAIN, SubdocumentType.FOOTNOTE,
                                   SubdocumentType.HEADER, SubdocumentType.ANNOTATION,
                                   SubdocumentType.ENDNOTE, SubdocumentType.TEXTBOX,
                                   SubdocumentType.HEADER_TEXTBOX};
        for (int i = 0; i < names.length; i++)
            out.append(names[i]).append('\t').append(fib.getSubdocumentTextStreamLength(types[i]))
                .append('\n');
        FIBFieldHandler pairs = (FIBFieldHandler) privateField(fib, "_fieldHandler");
        for (int i = 0; i < pairs.getFieldsCount(); i++) {
            long fc = pairs.getFieldOffset(i) & 0xFFFFFFFFL;
            long lcb = pairs.getFieldSize(i) & 0xFFFFFFFFL;
            if (i < WORD97_PAIRS)
                out.append("pair\t").append(i);
            else
                out.append("extra\t").append(i - WORD97_PAIRS);
            out.append('\t').append(fc).append('\t').append(lcb).append('\n');
        }
    }

    static void text(StringBuilder out, HWPFDocument doc) {
        String text = doc.getDocumentText();
        final char[] hex = "0123456789abcdef".toCharArray();
        out.append("text\t");
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            out.append(hex[(c >> 12) & 15]).append(hex[(c >> 8) & 15]).append(hex[(c >> 4) & 15])
                .append(hex[c & 15]);
        }
        out.append('\n');
    }

    static void pieces(StringBuilder out, HWPFDocument doc) throws Exception {
        // The document's own table keeps the file's pieces; HWPFDocument's may be rebuilt.
        int fcMin = doc.getFileInformationBlock().getFibBase().getFcMin();
        org.apache.poi.hwpf.model.ComplexFileTable cft =
            new org.apache.poi.hwpf.model.ComplexFileTable(
                doc.getMainStream(), doc.getTableStream(),
                doc.getFileInformationBlock().getFcClx(), fcMin);
        for (org.apache.poi.hwpf.model.TextPiece p : cft.getTextPieceTable().getTextPieces()) {
            out.append("piece\t").append(p.getStart()).append('\t').append(p.getEnd())
                .append('\t').append(p.getPieceDescriptor().getFilePosition()).append('\t')
                .append(p.isUnicode() ? "16" : "8").append('\t')
                .append(p.getPieceDescriptor().getPrm().getValue() & 0xFFFF).append('\n');
        }
    }

    static void runs(StringBuilder out, String path) throws Exception {
        java.io.PrintStream saved = System.out;
        java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
        try (java.io.PrintStream capture = new java.io.PrintStream(bytes, true, "UTF-8")) {
            System.setOut(capture);
            org.apache.poi.hwpf.dev.HWPFLister.main(
                new String[] {path, "--chpx", "--chpxSprms", "--papx", "--papxSprms"});
        } finally {
            System.setOut(saved);
        }
        out.append(bytes.toString("UTF-8"));
    }

    public static void main(String[] args) throws Exception {
        String mode = args[0];
        for (int i = 1; i < args.length; i++) {
            StringBuilder out = new StringBuilder();
            try (FileInputStream in = new FileInputStream(args[i])) {
                HWPFDocument doc = new HWPFDocument(in);
                if (mode.equals("fib"))
                    fib(out, doc);
                else if (mode.equals("text"))
                    text(out, doc);
                else if (mode.equals("pieces"))
                    pieces(out, doc);
                else if (mode.equals("runs"))
                    runs(out, args[i]);
                else
                    throw new IllegalArgumentException("unknown mode " + mode);
            } catch (Throwable t) {
                out.setLength(0);
                out.append("refused\t").append(t.getClass().getSimpleName()).append('\n');
            }
            System.out.print("file\t" + args[i] + "\n" + out);
        }
        System.out.flush();
    }
}
