// Dumps what Apache POI's HSLF reads from binary presentations, for comparison with
// `ostx ppt info`. Compiled once into the build's java folder (cmake/PoiPeer.cmake) and run
// with that folder first on the class path:
//   java -cp CLASSES:/usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar \
//       PoiSlideShowDump FILE...
// One JVM serves the whole list. Each file's block starts with "file<TAB>PATH"; a file POI
// cannot read gets "refused<TAB>REASON" instead of its lines. Numbers are unsigned decimal.
// With --text as the first argument a file's block is POI's extractor text with notes instead;
// with --runs it is, per slide and text block, the paragraph and character runs of
// paragraphs ("para LENGTH LEVEL") and text runs ("run LENGTH FONT SIZE BOLD ITALIC
// UNDERLINE COLOUR") after "block SLIDE INDEX"; with --shapes, per
// slide every shape ("shape SLIDE ID TYPE ANCHOR PARENT PLACEHOLDER PICTURE").
//
//   current  OFFSET                       the current user's newest edit
//   edit     OFFSET LASTSLIDE PREVIOUS DIRECTORY DOCPERSIST SEED   one per edit, newest first
//   persist  ID OFFSET                    the directory of the edit above, by id
//   master|slide|notes  ID PERSISTREF     the three slide lists in order
//   font     INDEX NAMEHEX CHARSET PITCHFAMILY   NAMEHEX: the face name's UTF-16 units
//   picture  OFFSET TYPE LENGTH CRC32 HEADER   a picture by its place in "Pictures": POI's data
//            less the header POI puts before some kinds (HEADER bytes: a placeable header
//            before WMF, 512 bytes before PICT, a bitmap file header before DIB)
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.util.HashSet;
import java.util.Map;
import java.util.Set;
import java.util.TreeMap;
import java.util.zip.CRC32;

import java.awt.Color;
import java.awt.geom.Rectangle2D;
import java.util.List;

import org.apache.poi.hslf.extractor.PowerPointExtractor;
import org.apache.poi.hslf.record.FontCollection;
import org.apache.poi.hslf.record.FontEntityAtom;
import org.apache.poi.hslf.record.PersistPtrHolder;
import org.apache.poi.hslf.record.Record;
import org.apache.poi.hslf.record.SlideListWithText;
import org.apache.poi.hslf.record.SlidePersistAtom;
import org.apache.poi.hslf.record.UserEditAtom;
import org.apache.poi.hslf.usermodel.HSLFGroupShape;
import org.apache.poi.hslf.usermodel.HSLFPictureData;
import org.apache.poi.hslf.usermodel.HSLFPictureShape;
import org.apache.poi.hslf.usermodel.HSLFShape;
import org.apache.poi.hslf.usermodel.HSLFSimpleShape;
import org.apache.poi.hslf.usermodel.HSLFSlide;
import org.apache.poi.hslf.usermodel.HSLFTextParagraph;
import org.apache.poi.hslf.usermodel.HSLFTextRun;
import org.apache.poi.hslf.usermodel.HSLFSlideShow;
import org.apache.poi.hslf.usermodel.HSLFSlideShowImpl;

public class PoiSlideShowDump {
    static String u(long v) { return Long.toString(v & 0xFFFFFFFFL); }

    static void edits(StringBuilder out, HSLFSlideShowImpl impl) {
        byte[] bytes = impl.getUnderlyingBytes();
        long offset = impl.getCurrentUserAtom().getCurrentEditOffset();
        out.append("current\t").append(u(offset)).append('\n');
        Set<Long> seen = new HashSet<>();
        while (offset != 0 && seen.add(offset) && offset < bytes.length) {
            Record r = Record.buildRecordAtOffset(bytes, (int) offset);
            if (!(r instanceof UserEditAtom))
                break;
            UserEditAtom edit = (UserEditAtom) r;
            out.append("edit\t").append(u(offset)).append('\t')
                .append(u(edit.getLastViewedSlideID())).append('\t')
                .append(u(edit.getLastUserEditAtomOffset())).append('\t')
                .append(u(edit.getPersistPointersOffset())).append('\t')
                .append(u(edit.getDocPersistRef())).append('\t')
                .append(u(edit.getMaxPersistWritten())).append('\n');
            Record d = Record.buildRecordAtOffset(bytes, edit.getPersistPointersOffset());
            if (d instanceof PersistPtrHolder) {
                Map<Integer, Integer> lookup =
                    new TreeMap<>(((PersistPtrHolder) d).getSlideLocationsLookup());
                for (Map.Entry<Integer, Integer> e : lookup.entrySet())
                    out.append("persist\t").append(u(e.getKey())).append('\t')
                        .append(u(e.getValue())).append('\n');
            }
            offset = edit.getLastUserEditAtomOffset() & 0xFFFFFFFFL;
        }
    }

    static void list(StringBuilder out, String kind, SlideListWithText list) {
        if (list == null)
            return;
        for (SlideListWithText.SlideAtomsSet set : list.getSlideAtomsSets()) {
            SlidePersistAtom atom = set.getSlidePersistAtom();
            out.append(kind).append('\t').append(u(atom.getSlideIdentifier())).append('\t')
                .append(u(atom.getRefID())).append('\n');
        }
    }

    static void fonts(StringBuilder out, HSLFSlideShow show) {
        FontCollection fonts = show.getDocumentRecord().getEnvironment().getFontCollection();
        int index = 0;
        for (Record r : fonts.getChildRecords()) {
            if (!(r instanceof FontEntityAtom))
                continue;
            FontEntityAtom f = (FontEntityAtom) r;
            StringBuilder hex = new StringBuilder();
            for (char c : f.getFontName().toCharArray())
                hex.append(String.format("%04X", (int) c));
            out.append("font\t").append(index++).append('\t').append(hex).append('\t')
                .append(f.getCharSet() & 0xFF).append('\t').append(f.getPitchAndFamily() & 0xFF)
                .append('\n');
        }
    }

    static void pictures(StringBuilder out, HSLFSlideShow show) {
        for (HSLFPictureData p : show.getPictureData()) {
            byte[] data = p.getData();
            int header = 0;
            String type = String.valueOf(p.getType());
            if (type.equals("WMF") && data.length >= 22 && (data[0] & 0xFF) == 0xD7
                && (data[1] & 0xFF) == 0xCD && (data[2] & 0xFF) == 0xC6
                && (data[3] & 0xFF) == 0x9A)
                header = 22;
            else if (type.equals("PICT") && data.length >= 512)
                header = 512;
            else if (type.equals("DIB") && data.length >= 14 && data[0] == 'B' && data[1] == 'M')
                header = 14;
            CRC32 crc = new CRC32();
            crc.update(data, header, data.length - header);
            out.append("picture\t").append(u(p.getOffset())).append('\t').append(type)
                .append('\t').append(data.length - header).append('\t').append(crc.getValue())
                .append('\t').append(header).append('\n');
        }
    }

    static void text(StringBuilder out, String path) throws Exception {
        PowerPointExtractor extractor = new PowerPointExtractor(path);
        out.append(extractor.getText(true, true)).append('\n');
        extractor.close();
    }

    static String colour(Color c) {
        return c == null ? "-" : String.format("%02X%02X%02X", c.getRed(), c.getGreen(), c.getBlue());
    }

    static void runs(StringBuilder out, HSLFSlideShow show) {
        int number = 0;
        for (HSLFSlide slide : show.getSlides()) {
            ++number;
            int index = 0;
            for (List<HSLFTextParagraph> paras : slide.getTextParagraphs()) {
                out.append("block\t").append(number).append('\t').append(index++).append('\n');
                if (paras.isEmpty())
                    continue;
                for (HSLFTextParagraph p : paras) {
                    int length = 0;
                    for (HSLFTextRun r : p.getTextRuns())
                        length += r.getLength();
                    out.append("para\t").append(length).append('\t').append(p.getIndentLevel())
                        .append('\n');
                    for (HSLFTextRun r : p.getTextRuns()) {
                        Color c = null;
                        try {
                            c = r.getFontColor() == null ? null
                                : r.getFontColor().getSolidColor().getColor();
                        } catch (RuntimeException e) {
                            c = null;
                        }
                        Double size = r.getFontSize();
                        out.append("run\t").append(r.getLength()).append('\t')
                            .append(r.getFontFamily()).append('\t')
                            .append(size == null ? "-" : String.valueOf(size.intValue()))
                            .append('\t').append(r.isBold() ? 1 : 0).append('\t')
                            .append(r.isItalic() ? 1 : 0).append('\t')
                            .append(r.isUnderlined() ? 1 : 0).append('\t').append(colour(c))
                            .append('\n');
                    }
                }
            }
        }
    }

    static void shapes(StringBuilder out, int slide, List<HSLFShape> shapes, int parent) {
        for (HSLFShape s : shapes) {
            Rectangle2D a = s.getAnchor();
            String placeholder = "-";
            if (s instanceof HSLFSimpleShape && ((HSLFSimpleShape) s).getPlaceholderDetails() != null
                && ((HSLFSimpleShape) s).getPlaceholderDetails().getPlaceholder() != null)
                placeholder = String.valueOf(((HSLFSimpleShape) s).getPlaceholderDetails()
                                                 .getPlaceholder().nativeSlideId);
            String picture = "-";
            if (s instanceof HSLFPictureShape) {
                HSLFPictureData d = ((HSLFPictureShape) s).getPictureData();
                picture = d == null ? "-" : String.valueOf(d.getIndex());
            }
            out.append("shape\t").append(slide).append('\t').append(s.getShapeId()).append('\t')
                .append(s.getShapeType() == null ? -1 : s.getShapeType().nativeId).append('\t')
                .append(Math.round(a.getX() * 576 / 72)).append(',')
                .append(Math.round(a.getY() * 576 / 72)).append(',')
                .append(Math.round((a.getX() + a.getWidth()) * 576 / 72)).append(',')
                .append(Math.round((a.getY() + a.getHeight()) * 576 / 72)).append('\t')
                .append(parent).append('\t').append(placeholder).append('\t').append(picture)
                .append('\n');
            if (s instanceof HSLFGroupShape)
                shapes(out, slide, ((HSLFGroupShape) s).getShapes(), s.getShapeId());
        }
    }

    public static void main(String[] args) throws Exception {
        String mode = args.length > 0 && args[0].startsWith("--") ? args[0] : "";
        if (!mode.isEmpty())
            args = java.util.Arrays.copyOfRange(args, 1, args.length);
        PrintStream real = System.out;
        // POI's own chatter must not mix with the dump.
        System.setOut(new PrintStream(new ByteArrayOutputStream()));
        System.setErr(new PrintStream(new ByteArrayOutputStream()));
        for (String path : args) {
            StringBuilder out = new StringBuilder();
            try {
                if (mode.equals("--text")) {
                    StringBuilder body = new StringBuilder();
                    text(body, path);
                    out.append(body);
                    real.print("file\t" + path + "\n" + out);
                    continue;
                }
                HSLFSlideShowImpl impl = new HSLFSlideShowImpl(path);
                HSLFSlideShow show = new HSLFSlideShow(impl);
                StringBuilder body = new StringBuilder();
                if (mode.equals("--runs") || mode.equals("--shapes")) {
                    if (mode.equals("--runs"))
                        runs(body, show);
                    else {
                        int n = 0;
                        for (HSLFSlide slide : show.getSlides())
                            shapes(body, ++n, slide.getShapes(), -1);
                    }
                    out.append(body);
                    show.close();
                    real.print("file\t" + path + "\n" + out);
                    continue;
                }
                edits(body, impl);
                list(body, "master", show.getDocumentRecord().getMasterSlideListWithText());
                list(body, "slide", show.getDocumentRecord().getSlideSlideListWithText());
                list(body, "notes", show.getDocumentRecord().getNotesSlideListWithText());
                fonts(body, show);
                pictures(body, show);
                out.append(body);
                show.close();
            } catch (Throwable t) {
                out.setLength(0);
                out.append("refused\t").append(t.getClass().getSimpleName()).append('\n');
            }
            real.print("file\t" + path + "\n" + out);
        }
        real.flush();
    }
}
