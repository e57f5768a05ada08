// Dumps what Apache POI reads from binary Word documents, for comparison with ostx wpstore.
// Run with the JDK's single-file launcher over Debian's POI jars:
//   java -cp /usr/share/java/poi-scratchpad.jar:/usr/share/java/poi.jar PoiDump.java MODE FILE...
// or, compiled once (the build compiles it into its java folder), with that folder first on the
// class path and the class name PoiDump instead of the source. One JVM serves the whole list,
// and MODE may name several modes (fib,text). Each file's block starts with "file<TAB>PATH"; a
// file POI cannot read gets "refused<TAB>REASON" instead of its fields.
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
//   styles  every style definition: istd, sti, base, next, name.
//   fonts   every font: index, main name, family (the ff bits).
//   bookmarks, fields, notes, comments, headers, sections, shapes, revisions: one line per
//           item as ostx wpstore prints it (comments and headers from the PLCs themselves).
//   resolved  the main text's resolved formatting: per paragraph "para<TAB>START<TAB>END<TAB>
//           STYLE<TAB>JC<TAB>LEFT<TAB>RIGHT<TAB>FIRST<TAB>BEFORE<TAB>AFTER<TAB>LINE<TAB>MULT<TAB>
//           DEPTH<TAB>ILFO<TAB>ILVL" (DEPTH at least 1 in a table), per character run "run<TAB>START<TAB>END<TAB>FONT<TAB>
//           HALFPOINTS<TAB>BOLD<TAB>ITALIC<TAB>UNDERLINE<TAB>ICO" (Paragraph, CharacterRun).
//   pictures  every picture of the pictures table: "picture<TAB>OFFSET<TAB>TYPE<TAB>WIDTH<TAB>
//           HEIGHT<TAB>LENGTH<TAB>CRC32" of its content (metafiles inflated); TYPE the
//           suggested file extension.
//   stories WordExtractor's text of the main story, footnotes, endnotes, comments and text
//           boxes: one line per story "story<TAB>NAME<TAB>HEX", HEX as in text mode (the
//           story's paragraphs or items concatenated as WordExtractor returns them).
//   lists   every list (lsid) with its levels (nfc, start, number text with %n placeholders),
//           every override (ilfo, lsid, level-override count) and its level overrides.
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

    static void hexLine(StringBuilder out, String head, String text) {
        final char[] hex = "0123456789abcdef".toCharArray();
        out.append(head).append('\t');
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            out.append(hex[(c >> 12) & 15]).append(hex[(c >> 8) & 15]).append(hex[(c >> 4) & 15])
                .append(hex[c & 15]);
        }
        out.append('\n');
    }

    static void stories(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.extractor.WordExtractor x =
            new org.apache.poi.hwpf.extractor.WordExtractor(doc);
        String[][] parts = {x.getParagraphText(), x.getFootnoteText(), x.getEndnoteText(),
                            x.getCommentsText(), x.getMainTextboxText()};
        String[] names = {"main", "footnotes", "endnotes", "comments", "textboxes"};
        for (int i = 0; i < parts.length; i++) {
            StringBuilder joined = new StringBuilder();
            for (String p : parts[i])
                joined.append(p);
            hexLine(out, "story\t" + names[i], joined.toString());
        }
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

    static void styles(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.model.StyleSheet ss = doc.getStyleSheet();
        for (int i = 0; i < ss.numStyles(); i++) {
            org.apache.poi.hwpf.model.StyleDescription sd = ss.getStyleDescription(i);
            if (sd == null)
                continue;
            org.apache.poi.hwpf.model.types.StdfBaseAbstractType base =
                (org.apache.poi.hwpf.model.types.StdfBaseAbstractType) privateField(sd, "_stdfBase");
            out.append("style\t").append(i).append('\t').append(base.getSti()).append('\t')
               .append(base.getIstdBase()).append('\t').append(base.getIstdNext()).append('\t')
               .append(sd.getName()).append('\n');
        }
    }

    static void fonts(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.model.Ffn[] fonts = doc.getFontTable().getFontNames();
        for (int i = 0; i < fonts.length; i++) {
            byte info = (Byte) privateField(fonts[i], "_info");
            out.append("font\t").append(i).append('\t').append(fonts[i].getMainFontName())
               .append('\t').append((info >> 4) & 7).append('\n');
        }
    }

    static String numberText(String text) {
        StringBuilder b = new StringBuilder();
        for (char c : text.toCharArray()) {
            if (c < 9)
                b.append('%').append((char) ('0' + c));
            else
                b.append(c);
        }
        return b.toString();
    }

    @SuppressWarnings("unchecked")
    static void lists(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.model.ListTables lt = doc.getListTables();
        if (lt == null)
            return;
        java.util.Map<Integer, org.apache.poi.hwpf.model.ListData> lists =
            (java.util.Map<Integer, org.apache.poi.hwpf.model.ListData>) privateField(lt, "_listMap");
        for (org.apache.poi.hwpf.model.ListData list : lists.values()) {
            out.append("list\t").append(list.getLsid()).append('\n');
            org.apache.poi.hwpf.model.ListLevel[] levels = list.getLevels();
            for (int l = 0; l < levels.length; l++)
                out.append("level\t").append(list.getLsid()).append('\t').append(l).append('\t')
                   .append(levels[l].getNumberFormat()).append('\t').append(levels[l].getStartAt())
                   .append('\t').append(levels[l].getAlignment()).append('\t')
                   .append(numberText(levels[l].getNumberText())).append('\n');
        }
        org.apache.poi.hwpf.model.PlfLfo plf =
            (org.apache.poi.hwpf.model.PlfLfo) privateField(lt, "_plfLfo");
        if (plf == null)
            return;
        StringBuilder lvls = new StringBuilder();
        for (int i = 1; i <= plf.getLfoMac(); i++) {
            org.apache.poi.hwpf.model.LFO lfo = plf.getLfo(i);
            out.append("override\t").append(i).append('\t').append(lfo.getLsid()).append('\t')
               .append(lfo.getClfolvl()).append('\n');
            for (org.apache.poi.hwpf.model.ListFormatOverrideLevel o : plf.getLfoData(i).getRgLfoLvl())
                lvls.append("lfolvl\t").append(i).append('\t').append(o.getLevelNum()).append('\t')
                    .append(o.isStartAt() ? 1 : 0).append('\t').append(o.isFormatting() ? 1 : 0)
                    .append('\n');
        }
        out.append(lvls);
    }

    // ---- bookmarks, fields, notes, comments, headers, sections, shapes, revisions ----

    static long[] pair(HWPFDocument doc, int index) throws Exception {
        FIBFieldHandler pairs =
            (FIBFieldHandler) privateField(doc.getFileInformationBlock(), "_fieldHandler");
        return new long[] {pairs.getFieldOffset(index) & 0xFFFFFFFFL,
                           pairs.getFieldSize(index) & 0xFFFFFFFFL};
    }

    static org.apache.poi.hwpf.model.PlexOfCps plex(HWPFDocument doc, int index, int cbStruct)
        throws Exception {
        long[] p = pair(doc, index);
        if (p[1] == 0)
            return null;
        return new org.apache.poi.hwpf.model.PlexOfCps(doc.getTableStream(), (int) p[0],
                                                       (int) p[1], cbStruct);
    }

    static void bookmarks(StringBuilder out, HWPFDocument doc) {
        org.apache.poi.hwpf.usermodel.Bookmarks b = doc.getBookmarks();
        for (int i = 0; i < b.getBookmarksCount(); i++) {
            org.apache.poi.hwpf.usermodel.Bookmark m = b.getBookmark(i);
            out.append("bookmark\t").append(m.getStart()).append('\t').append(m.getEnd())
                .append('\t').append(m.getName()).append('\n');
        }
    }

    static void fields(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.model.FieldsTables tables =
            (org.apache.poi.hwpf.model.FieldsTables) privateField(doc, "_fieldsTables");
        for (org.apache.poi.hwpf.model.FieldsDocumentPart part :
             org.apache.poi.hwpf.model.FieldsDocumentPart.values()) {
            for (org.apache.poi.hwpf.model.PlexOfField f : tables.getFieldsPLCF(part)) {
                org.apache.poi.hwpf.model.FieldDescriptor d = f.getFld();
                int value = d.getBoundaryType() == 21 ? (d.getFlt() & 0xFF) : (d.getFlt() & 0xFF);
                out.append("field\t").append(part.name()).append('\t').append(f.getFcStart())
                    .append('\t').append(d.getBoundaryType()).append('\t').append(value)
                    .append('\n');
            }
        }
    }

    static void notes(StringBuilder out, HWPFDocument doc) {
        String[] kinds = {"footnote", "endnote"};
        org.apache.poi.hwpf.usermodel.Notes[] all = {doc.getFootnotes(), doc.getEndnotes()};
        for (int k = 0; k < 2; k++) {
            for (int i = 0; i < all[k].getNotesCount(); i++)
                out.append(kinds[k]).append('\t').append(all[k].getNoteAnchorPosition(i))
                    .append('\t').append(all[k].getNoteTextStartOffset(i)).append('\t')
                    .append(all[k].getNoteTextEndOffset(i)).append('\n');
        }
    }

    static void comments(StringBuilder out, HWPFDocument doc) throws Exception {
        // POI has no comment model: the references (pair 4, 30-byte ATRD) and their stories.
        org.apache.poi.hwpf.model.PlexOfCps refs = plex(doc, 4, 30);
        org.apache.poi.hwpf.model.PlexOfCps texts = plex(doc, 5, 0);
        if (refs == null)
            return;
        for (int i = 0; i < refs.length(); i++) {
            org.apache.poi.hwpf.model.GenericPropertyNode r = refs.getProperty(i);
            byte[] atrd = r.getBytes();
            int ibst = (atrd[20] & 0xFF) | ((atrd[21] & 0xFF) << 8);
            out.append("comment\t").append(r.getStart()).append('\t');
            if (texts != null && i < texts.length())
                out.append(texts.getProperty(i).getStart()).append('\t')
                    .append(texts.getProperty(i).getEnd());
            else
                out.append("-\t-");
            out.append('\t').append(ibst).append('\n');
        }
    }

    static void headers(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.model.PlexOfCps hdd = plex(doc, 11, 0);
        int n = hdd == null ? 0 : hdd.length();
        out.append("sections\t").append(n < 7 ? 0 : (n - 7 + 5) / 6).append('\n');
        for (int i = 0; i < n; i++)
            out.append("story\t").append(i).append('\t').append(hdd.getProperty(i).getStart())
                .append('\t').append(hdd.getProperty(i).getEnd()).append('\n');
    }

    static void sections(StringBuilder out, HWPFDocument doc) throws Exception {
        for (org.apache.poi.hwpf.model.SEPX s : doc.getSectionTable().getSections()) {
            org.apache.poi.hwpf.usermodel.SectionProperties p = s.getSectionProperties();
            out.append("section\t").append(s.getStart()).append('\t').append(s.getEnd())
                .append('\t').append(p.getXaPage()).append('\t').append(p.getYaPage())
                .append('\n');
        }
    }

    static void shapes(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.model.EscherRecordHolder holder = doc.getEscherRecordHolder();
        java.util.List<? extends org.apache.poi.ddf.EscherContainerRecord> stores =
            holder == null ? null : holder.getBStoreContainers();
        String[] parts = {"main", "header"};
        String[] fields = {"_fspaMain", "_fspaHeaders"};
        org.apache.poi.hwpf.usermodel.OfficeDrawings[] drawings = {doc.getOfficeDrawingsMain(),
                                                                 doc.getOfficeDrawingsHeaders()};
        for (int k = 0; k < 2; k++) {
            org.apache.poi.hwpf.model.FSPATable table =
                (org.apache.poi.hwpf.model.FSPATable) privateField(doc, fields[k]);
            if (table == null)
                continue;
            @SuppressWarnings("unchecked")
            java.util.Map<Integer, org.apache.poi.hwpf.model.GenericPropertyNode> byStart =
                (java.util.Map<Integer, org.apache.poi.hwpf.model.GenericPropertyNode>)
                    privateField(table, "_byStart");
            java.util.TreeMap<Integer, org.apache.poi.hwpf.model.GenericPropertyNode> sorted =
                new java.util.TreeMap<>(byStart);
            for (java.util.Map.Entry<Integer, org.apache.poi.hwpf.model.GenericPropertyNode> e :
                 sorted.entrySet()) {
                org.apache.poi.hwpf.model.FSPA fspa =
                    new org.apache.poi.hwpf.model.FSPA(e.getValue().getBytes(), 0);
                String offset = "-";
                for (org.apache.poi.hwpf.usermodel.OfficeDrawing d : drawings[k].getOfficeDrawings()) {
                    if (d.getShapeId() != fspa.getSpid())
                        continue;
                    org.apache.poi.ddf.EscherContainerRecord sp = d.getOfficeArtSpContainer();
                    org.apache.poi.ddf.EscherOptRecord opt =
                        sp == null ? null : sp.getChildById((short) 0xF00B);
                    org.apache.poi.ddf.EscherProperty pib =
                        opt == null ? null : opt.lookup(260);
                    if (pib instanceof org.apache.poi.ddf.EscherSimpleProperty && stores != null
                        && !stores.isEmpty()) {
                        int index = ((org.apache.poi.ddf.EscherSimpleProperty) pib).getPropertyValue();
                        java.util.List<org.apache.poi.ddf.EscherRecord> entries =
                            stores.get(0).getChildRecords();
                        if (index >= 1 && index <= entries.size()
                            && entries.get(index - 1) instanceof org.apache.poi.ddf.EscherBSERecord)
                            offset = String.valueOf(
                                ((org.apache.poi.ddf.EscherBSERecord) entries.get(index - 1)).getOffset()
                                & 0xFFFFFFFFL);
                    }
                    break;
                }
                out.append("shape\t").append(parts[k]).append('\t').append(e.getKey())
                    .append('\t').append(fspa.getSpid()).append('\t').append(offset).append('\n');
            }
        }
    }

    static void revisions(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.model.RevisionMarkAuthorTable authors = doc.getRevisionMarkAuthorTable();
        org.apache.poi.hwpf.usermodel.Range all = doc.getOverallRange();
        String[] kinds = {"insert", "delete"};
        for (int k = 0; k < 2; k++) {
            int start = -1, end = -1, author = -1;
            for (int i = 0; i <= all.numCharacterRuns(); i++) {
                int a = -1, s = -1, e = -1;
                if (i < all.numCharacterRuns()) {
                    org.apache.poi.hwpf.usermodel.CharacterRun run = all.getCharacterRun(i);
                    org.apache.poi.hwpf.usermodel.CharacterProperties p =
                        (org.apache.poi.hwpf.usermodel.CharacterProperties) privateField(run, "_props");
                    boolean marked = k == 0 ? run.isMarkedInserted() : run.isMarkedDeleted();
                    if (marked)
                        a = k == 0 ? p.getIbstRMark() : p.getIbstRMarkDel();
                    s = run.getStartOffset();
                    e = run.getEndOffset();
                }
                if (author >= 0 && (a != author || s != end)) {
                    String name = authors != null && author < authors.getSize()
                        ? authors.getAuthor(author) : "-";
                    out.append(kinds[k]).append('\t').append(start).append('\t').append(end)
                        .append('\t').append(author).append('\t').append(name).append('\n');
                    author = -1;
                }
                if (a >= 0 && author < 0) {
                    author = a;
                    start = s;
                }
                if (a >= 0)
                    end = e;
            }
        }
    }

    static void resolved(StringBuilder out, HWPFDocument doc) throws Exception {
        org.apache.poi.hwpf.usermodel.Range r = doc.getRange();
        for (int i = 0; i < r.numParagraphs(); i++) {
            org.apache.poi.hwpf.usermodel.Paragraph p = r.getParagraph(i);
            org.apache.poi.hwpf.usermodel.LineSpacingDescriptor ls = p.getLineSpacing();
            out.append("para\t").append(p.getStartOffset()).append('\t').append(p.getEndOffset())
                .append('\t').append(p.getStyleIndex()).append('\t').append(p.getJustification())
                .append('\t').append(p.getIndentFromLeft()).append('\t')
                .append(p.getIndentFromRight()).append('\t').append(p.getFirstLineIndent())
                .append('\t').append(p.getSpacingBefore()).append('\t')
                .append(p.getSpacingAfter()).append('\t').append(privateField(ls, "_dyaLine")).append('\t')
                .append(privateField(ls, "_fMultiLinespace")).append('\t')
                .append(p.isInTable() ? Math.max(1, p.getTableLevel()) : p.getTableLevel())
                .append('\t').append(p.getIlfo()).append('\t').append(p.getIlvl()).append('\n');
        }
        for (int i = 0; i < r.numCharacterRuns(); i++) {
            org.apache.poi.hwpf.usermodel.CharacterRun c = r.getCharacterRun(i);
            org.apache.poi.hwpf.usermodel.CharacterProperties props =
                (org.apache.poi.hwpf.usermodel.CharacterProperties) privateField(c, "_props");
            out.append("run\t").append(c.getStartOffset()).append('\t').append(c.getEndOffset())
                .append('\t').append(props.getFtcAscii()).append('\t').append(c.getFontSize())
                .append('\t').append(c.isBold() ? 1 : 0).append('\t').append(c.isItalic() ? 1 : 0)
                .append('\t').append(c.getUnderlineCode()).append('\t').append(c.getColor())
                .append('\n');
        }
    }

    static void pictures(StringBuilder out, HWPFDocument doc) {
        for (org.apache.poi.hwpf.usermodel.Picture p : doc.getPicturesTable().getAllPictures()) {
            byte[] content = p.getContent();
            java.util.zip.CRC32 crc = new java.util.zip.CRC32();
            crc.update(content);
            out.append("picture\t").append(p.getStartOffset()).append('\t')
                .append(p.suggestFileExtension()).append('\t')
                .append(p.getDxaGoal() * p.getHorizontalScalingFactor() / 1000).append('\t')
                .append(p.getDyaGoal() * p.getVerticalScalingFactor() / 1000).append('\t')
                .append(content.length).append('\t').append(crc.getValue()).append('\n');
        }
    }

    public static void main(String[] args) throws Exception {
        // Several modes, comma-separated, share one JVM: each mode's dumps of every file follow
        // a "mode<TAB>MODE" line.
        String[] modes = args[0].split(",");
        for (String mode : modes) {
            if (modes.length > 1)
                System.out.print("mode\t" + mode + "\n");
            dump(mode, args);
        }
        System.out.flush();
    }

    static void dump(String mode, String[] args) {
        for (int i = 1; i < args.length; i++) {
            StringBuilder out = new StringBuilder();
            try (FileInputStream in = new FileInputStream(args[i])) {
                HWPFDocument doc = new HWPFDocument(in);
                if (mode.equals("fib"))
                    fib(out, doc);
                else if (mode.equals("text"))
                    text(out, doc);
                else if (mode.equals("stories"))
                    stories(out, doc);
                else if (mode.equals("pieces"))
                    pieces(out, doc);
                else if (mode.equals("runs"))
                    runs(out, args[i]);
                else if (mode.equals("styles"))
                    styles(out, doc);
                else if (mode.equals("fonts"))
                    fonts(out, doc);
                else if (mode.equals("lists"))
                    lists(out, doc);
                else if (mode.equals("bookmarks"))
                    bookmarks(out, doc);
                else if (mode.equals("fields"))
                    fields(out, doc);
                else if (mode.equals("notes"))
                    notes(out, doc);
                else if (mode.equals("comments"))
                    comments(out, doc);
                else if (mode.equals("headers"))
                    headers(out, doc);
                else if (mode.equals("sections"))
                    sections(out, doc);
                else if (mode.equals("shapes"))
                    shapes(out, doc);
                else if (mode.equals("revisions"))
                    revisions(out, doc);
                else if (mode.equals("resolved"))
                    resolved(out, doc);
                else if (mode.equals("pictures"))
                    pictures(out, doc);
                else
                    throw new IllegalArgumentException("unknown mode " + mode);
            } catch (Throwable t) {
                out.setLength(0);
                out.append("refused\t").append(t.getClass().getSimpleName()).append('\n');
            }
            System.out.print("file\t" + args[i] + "\n" + out);
        }
    }
}
