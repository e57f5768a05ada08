// What Apache POI's HSLF reads of each slide of binary presentations, for comparison with
// `ostx slides info` and `ostx slides notes`. Compiled by cmake/PoiPeer.cmake; one JVM serves
// the whole list:
//   java -cp CLASSES:POI-JARS PoiSlideTitles FILE...
// Per file: "file<TAB>PATH", then "count<TAB>N" and per slide
// "slide<TAB>INDEX<TAB>TITLE<TAB>NOTES" (TITLE and NOTES with tabs, returns, line feeds and
// vertical tabs as "\t", "\r", "\n", "\v"; NOTES is the notes placeholder's text), or
// "refused<TAB>REASON" when POI cannot read the file.
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.util.List;

import org.apache.poi.hslf.usermodel.HSLFNotes;
import org.apache.poi.hslf.usermodel.HSLFSlide;
import org.apache.poi.hslf.usermodel.HSLFSlideShow;
import org.apache.poi.hslf.usermodel.HSLFTextParagraph;

public class PoiSlideTitles {
    static String escape(String s) {
        if (s == null)
            return "";
        StringBuilder b = new StringBuilder();
        for (char c : s.toCharArray()) {
            switch (c) {
            case '\t': b.append("\\t"); break;
            case '\r': b.append("\\r"); break;
            case '\n': b.append("\\n"); break;
            case 0x0B: b.append("\\v"); break;
            case '\\': b.append("\\\\"); break;
            default: b.append(c);
            }
        }
        return b.toString();
    }

    static String notesText(HSLFSlide slide) {
        HSLFNotes notes = slide.getNotes();
        if (notes == null)
            return "";
        StringBuilder b = new StringBuilder();
        for (List<HSLFTextParagraph> paras : notes.getTextParagraphs()) {
            if (paras.isEmpty() || paras.get(0).getRunType() != 2) // the notes body
                continue;
            if (b.length() > 0)
                b.append('\r');
            b.append(HSLFTextParagraph.getRawText(paras));
        }
        return b.toString();
    }

    public static void main(String[] args) throws Exception {
        PrintStream real = System.out;
        System.setOut(new PrintStream(new ByteArrayOutputStream()));
        System.setErr(new PrintStream(new ByteArrayOutputStream()));
        for (String path : args) {
            StringBuilder out = new StringBuilder();
            try (HSLFSlideShow show = new HSLFSlideShow(new java.io.FileInputStream(path))) {
                List<HSLFSlide> slides = show.getSlides();
                out.append("count\t").append(slides.size()).append('\n');
                int index = 0;
                for (HSLFSlide slide : slides) {
                    out.append("slide\t").append(index++).append('\t')
                        .append(escape(slide.getTitle())).append('\t')
                        .append(escape(notesText(slide))).append('\n');
                }
            } catch (Throwable t) {
                out.setLength(0);
                out.append("refused\t").append(t.getClass().getSimpleName()).append('\n');
            }
            real.print("file\t" + path + "\n" + out);
        }
        real.flush();
    }
}
