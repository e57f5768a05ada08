// Dumps what Apache POI (HSSF) reads of binary workbooks for the formula-token tests: each
// file's sheet names, SUPBOOK and EXTERNSHEET tables and defined names, and every formula cell
// with its token bytes (the array constants' extra data apart; for a cell of a shared formula
// the tokens POI makes of it for that cell) and POI's formula text.
// Lines (tab-separated, text escaped with \\ \t \n \r):
//   W path | S sheet-name | B internal(0/1) | X supbook first last | N sheet-number name
//   F sheet row col token-hex extra-hex text | C sheet row col POI-cannot-render | E message
// With -values first, also every other non-blank cell and each formula's cached result:
//   V sheet row col kind value (a constant) | R sheet row col kind value (after its F line)
//   D token-hex extra-hex (after its N line: the name's definition)
// where kind is n (value: the double's 16 hex digits), s (text), b (0/1) or e (error code).
// With -formats first, instead of formulas, the cell formats and sheet layout:
//   XF index parent flags font-name height weight italic underline colour pattern fill-colour
//      borders(l,r,t,b) align(h,v) wrap locked format-index,format   (flags: the XF's own groups as
//      "format,font,alignment,border,pattern,protection" 0/1; colours RRGGBB or -)
//   K sheet row col xf | RH sheet row height hidden | CW sheet col width hidden
//   PN sheet frozen x y | AC sheet cell | SV sheet visibility | NF name-index formula-text
//   MR sheet range
// With -edits first, instead of formulas, what an edited and saved workbook must keep:
//   NM index sheet-number hidden builtin name | K sheet row col xf weight (weight: the font's
//   700/400 when the XF states its own font, else -) | MR sheet first-row first-col last-row
//   last-col | CM sheet row col text (a cell comment) | CE sheet message (POI could not list the
//   sheet's comments)
// With -charts first, instead of formulas, each sheet's charts as HSSFChart reads them:
//   CH sheet chart type title | CS sheet chart series title values-range categories-range
//   (a missing title or range is -)
import java.io.BufferedOutputStream;
import java.io.FileInputStream;
import java.io.InputStream;
import java.io.PrintStream;
import org.apache.poi.hssf.model.InternalWorkbook;
import org.apache.poi.hssf.record.ExternSheetRecord;
import org.apache.poi.hssf.record.FormulaRecord;
import org.apache.poi.hssf.record.NameRecord;
import org.apache.poi.hssf.record.Record;
import org.apache.poi.hssf.record.SupBookRecord;
import org.apache.poi.hssf.record.aggregates.FormulaRecordAggregate;
import org.apache.poi.hssf.record.ExtendedFormatRecord;
import org.apache.poi.hssf.usermodel.HSSFCell;
import org.apache.poi.hssf.usermodel.HSSFChart;
import org.apache.poi.hssf.usermodel.HSSFCellStyle;
import org.apache.poi.hssf.usermodel.HSSFFont;
import org.apache.poi.hssf.usermodel.HSSFPalette;
import org.apache.poi.hssf.usermodel.HSSFSheet;
import org.apache.poi.hssf.util.HSSFColor;
import org.apache.poi.ss.util.PaneInformation;
import org.apache.poi.hssf.usermodel.HSSFWorkbook;
import org.apache.poi.ss.formula.Formula;
import org.apache.poi.ss.usermodel.Cell;
import org.apache.poi.ss.usermodel.CellType;
import org.apache.poi.ss.usermodel.Row;
import org.apache.poi.ss.usermodel.Sheet;
import org.apache.poi.util.LittleEndianByteArrayOutputStream;

public class PoiFormulaDump {
    static String esc(String s) {
        StringBuilder b = new StringBuilder();
        for (char c : s.toCharArray()) {
            switch (c) {
            case '\\': b.append("\\\\"); break;
            case '\t': b.append("\\t"); break;
            case '\n': b.append("\\n"); break;
            case '\r': b.append("\\r"); break;
            default: b.append(c);
            }
        }
        return b.toString();
    }

    static String hex(byte[] bytes, int length) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < length; ++i)
            b.append(String.format("%02X", bytes[i] & 0xFF));
        return b.toString();
    }

    /// The kind and value fields of a constant or a cached result.
    static String value(CellType type, Cell cell) {
        switch (type) {
        case NUMERIC:
            return "n\t" + String.format("%016X",
                                         Double.doubleToRawLongBits(cell.getNumericCellValue()));
        case STRING:
            return "s\t" + esc(cell.getRichStringCellValue().getString());
        case BOOLEAN:
            return "b\t" + (cell.getBooleanCellValue() ? 1 : 0);
        case ERROR:
            return "e\t" + (cell.getErrorCellValue() & 0xFF);
        default:
            return null;
        }
    }

    static String colour(HSSFPalette palette, short index) {
        if (index == 64 || index == 0x7FFF)
            return "000000";
        if (index == 65)
            return "FFFFFF";
        HSSFColor c = palette.getColor(index);
        if (c == null)
            return "-";
        short[] t = c.getTriplet();
        return String.format("%02X%02X%02X", t[0], t[1], t[2]);
    }

    static void formats(HSSFWorkbook wb, PrintStream out) {
        InternalWorkbook iw = wb.getInternalWorkbook();
        HSSFPalette palette = wb.getCustomPalette();
        for (int i = 0; i < wb.getNumCellStyles(); ++i) {
            HSSFCellStyle st = wb.getCellStyleAt(i);
            ExtendedFormatRecord x = iw.getExFormatAt(i);
            HSSFFont f = st.getFont(wb);
            String flags = (x.isIndentNotParentFormat() ? 1 : 0) + ","
                           + (x.isIndentNotParentFont() ? 1 : 0) + ","
                           + (x.isIndentNotParentAlignment() ? 1 : 0) + ","
                           + (x.isIndentNotParentBorder() ? 1 : 0) + ","
                           + (x.isIndentNotParentPattern() ? 1 : 0) + ","
                           + (x.isIndentNotParentCellOptions() ? 1 : 0);
            String format;
            try {
                format = st.getDataFormatString();
            } catch (RuntimeException e) {
                format = null;
            }
            out.println("XF\t" + i + "\t" + x.getParentIndex() + "\t" + flags + "\t"
                        + esc(f.getFontName()) + "\t" + f.getFontHeight() + "\t"
                        + (f.getBold() ? 700 : 400) + "\t" + (f.getItalic() ? 1 : 0) + "\t"
                        + f.getUnderline() + "\t" + colour(palette, f.getColor()) + "\t"
                        + st.getFillPattern().getCode() + "\t"
                        + colour(palette, st.getFillForegroundColor()) + "\t"
                        + st.getBorderLeft().getCode() + "," + st.getBorderRight().getCode() + ","
                        + st.getBorderTop().getCode() + "," + st.getBorderBottom().getCode()
                        + "\t" + st.getAlignment().getCode() + ","
                        + st.getVerticalAlignment().getCode() + "\t" + (st.getWrapText() ? 1 : 0)
                        + "\t" + (st.getLocked() ? 1 : 0) + "\t"
                        + st.getDataFormat() + "," + (format == null ? "-" : esc(format)));
        }
        for (int i = 0; i < wb.getNumberOfNames(); ++i) {
            String text;
            try {
                text = wb.getNameAt(i).getRefersToFormula();
            } catch (RuntimeException e) {
                continue;
            }
            if (text != null)
                out.println("NF\t" + i + "\t" + esc(text));
        }
        for (int si = 0; si < wb.getNumberOfSheets(); ++si) {
            HSSFSheet sheet = wb.getSheetAt(si);
            out.println("SV\t" + si + "\t" + wb.getSheetVisibility(si).ordinal());
            for (Row row : sheet) {
                if (row.getZeroHeight() || row.getHeight() >= 0)
                    out.println("RH\t" + si + "\t" + row.getRowNum() + "\t" + row.getHeight()
                                + "\t" + (row.getZeroHeight() ? 1 : 0));
                for (Cell cell : row)
                    out.println("K\t" + si + "\t" + cell.getRowIndex() + "\t"
                                + cell.getColumnIndex() + "\t"
                                + ((HSSFCellStyle) cell.getCellStyle()).getIndex());
            }
            for (int c = 0; c < 256; ++c)
                out.println("CW\t" + si + "\t" + c + "\t" + sheet.getColumnWidth(c) + "\t"
                            + (sheet.isColumnHidden(c) ? 1 : 0));
            PaneInformation pane = sheet.getPaneInformation();
            if (pane != null)
                out.println("PN\t" + si + "\t" + (pane.isFreezePane() ? 1 : 0) + "\t"
                            + pane.getVerticalSplitPosition() + "\t"
                            + pane.getHorizontalSplitPosition());
            else
                out.println("PN\t" + si + "\t0\t0\t0");
            for (int m = 0; m < sheet.getNumMergedRegions(); ++m)
                out.println("MR\t" + si + "\t" + sheet.getMergedRegion(m).formatAsString());
            if (sheet.getActiveCell() != null)
                out.println("AC\t" + si + "\t" + sheet.getActiveCell().formatAsString());
        }
    }

    /// The -edits lines: names, each cell's XF (with its font's weight), merged ranges and
    /// comments.
    static void edits(HSSFWorkbook wb, PrintStream out) {
        InternalWorkbook iw = wb.getInternalWorkbook();
        for (int i = 0; i < iw.getNumNames(); ++i) {
            NameRecord n = iw.getNameRecord(i);
            out.println("NM\t" + i + "\t" + n.getSheetNumber() + "\t" + (n.isHiddenName() ? 1 : 0)
                        + "\t" + (n.isBuiltInName() ? 1 : 0) + "\t" + esc(n.getNameText()));
        }
        for (int si = 0; si < wb.getNumberOfSheets(); ++si) {
            HSSFSheet sheet = wb.getSheetAt(si);
            for (Row row : sheet)
                for (Cell cell : row) {
                    HSSFCellStyle st = (HSSFCellStyle) cell.getCellStyle();
                    ExtendedFormatRecord x = iw.getExFormatAt(st.getIndex());
                    String weight = x.isIndentNotParentFont()
                                        ? String.valueOf(st.getFont(wb).getBold() ? 700 : 400)
                                        : "-";
                    out.println("K\t" + si + "\t" + cell.getRowIndex() + "\t"
                                + cell.getColumnIndex() + "\t" + st.getIndex() + "\t" + weight);
                }
            for (int m = 0; m < sheet.getNumMergedRegions(); ++m) {
                org.apache.poi.ss.util.CellRangeAddress r = sheet.getMergedRegion(m);
                out.println("MR\t" + si + "\t" + r.getFirstRow() + "\t" + r.getFirstColumn() + "\t"
                            + r.getLastRow() + "\t" + r.getLastColumn());
            }
            java.util.Map<org.apache.poi.ss.util.CellAddress, ? extends org.apache.poi.ss.usermodel.Comment>
                comments;
            try {
                comments = sheet.getCellComments();
            } catch (RuntimeException e) {
                out.println("CE\t" + si + "\t" + esc(String.valueOf(e)));
                continue;
            }
            for (java.util.Map.Entry<org.apache.poi.ss.util.CellAddress,
                                     ? extends org.apache.poi.ss.usermodel.Comment> e :
                 comments.entrySet())
                out.println("CM\t" + si + "\t" + e.getKey().getRow() + "\t"
                            + e.getKey().getColumn() + "\t"
                            + esc(e.getValue().getString().getString()));
        }
    }

    static String rangeText(org.apache.poi.ss.util.CellRangeAddressBase range) {
        if (range == null)
            return "-";
        return new org.apache.poi.ss.util.CellReference(range.getFirstRow(), range.getFirstColumn())
                   .formatAsString()
            + ":" + new org.apache.poi.ss.util.CellReference(range.getLastRow(),
                                                              range.getLastColumn())
                        .formatAsString();
    }

    /// The -charts lines of every sheet.
    static void charts(HSSFWorkbook wb, PrintStream out) {
        for (int si = 0; si < wb.getNumberOfSheets(); ++si) {
            HSSFChart[] charts = HSSFChart.getSheetCharts(wb.getSheetAt(si));
            for (int c = 0; c < charts.length; ++c) {
                String title = charts[c].getChartTitle();
                out.println("CH\t" + si + "\t" + c + "\t" + charts[c].getType() + "\t"
                            + (title == null ? "-" : esc(title)));
                HSSFChart.HSSFSeries[] series = charts[c].getSeries();
                for (int k = 0; k < series.length; ++k) {
                    String name = series[k].getSeriesTitle();
                    out.println("CS\t" + si + "\t" + c + "\t" + k + "\t"
                                + (name == null ? "-" : esc(name)) + "\t"
                                + rangeText(series[k].getValuesCellRange()) + "\t"
                                + rangeText(series[k].getCategoryLabelsCellRange()));
                }
            }
        }
    }

    public static void main(String[] args) throws Exception {
        java.lang.reflect.Method cellValueRecord =
            HSSFCell.class.getDeclaredMethod("getCellValueRecord");
        cellValueRecord.setAccessible(true);
        PrintStream out = new PrintStream(new BufferedOutputStream(System.out), false, "UTF-8");
        boolean values = args.length > 0 && args[0].equals("-values");
        boolean formats = args.length > 0 && args[0].equals("-formats");
        boolean chartsOnly = args.length > 0 && args[0].equals("-charts");
        boolean editsOnly = args.length > 0 && args[0].equals("-edits");
        for (int a = values || formats || chartsOnly || editsOnly ? 1 : 0; a < args.length; ++a) {
            String path = args[a];
            out.println("W\t" + esc(path));
            try (InputStream in = new FileInputStream(path);
                 HSSFWorkbook wb = new HSSFWorkbook(in)) {
                for (int i = 0; i < wb.getNumberOfSheets(); ++i)
                    out.println("S\t" + esc(wb.getSheetName(i)));
                if (formats) {
                    formats(wb, out);
                    continue;
                }
                if (chartsOnly) {
                    charts(wb, out);
                    continue;
                }
                if (editsOnly) {
                    edits(wb, out);
                    continue;
                }
                InternalWorkbook iw = wb.getInternalWorkbook();
                for (Record r : iw.getRecords()) {
                    if (r instanceof SupBookRecord) {
                        out.println("B\t" + (((SupBookRecord) r).isInternalReferences() ? 1 : 0));
                    } else if (r instanceof ExternSheetRecord) {
                        ExternSheetRecord x = (ExternSheetRecord) r;
                        for (int i = 0; i < x.getNumOfRefs(); ++i)
                            out.println("X\t" + x.getExtbookIndexFromRefIndex(i) + "\t"
                                        + x.getFirstSheetIndexFromRefIndex(i) + "\t"
                                        + x.getLastSheetIndexFromRefIndex(i));
                    }
                }
                for (int i = 0; i < iw.getNumNames(); ++i) {
                    NameRecord n = iw.getNameRecord(i);
                    out.println("N\t" + n.getSheetNumber() + "\t" + esc(n.getNameText()));
                    if (values && n.getNameDefinition() != null) {
                        Formula f = Formula.create(n.getNameDefinition());
                        byte[] t = new byte[f.getEncodedSize() + 16];
                        LittleEndianByteArrayOutputStream ts =
                            new LittleEndianByteArrayOutputStream(t, 0);
                        f.serializeTokens(ts);
                        byte[] x = new byte[f.getEncodedSize() + 16];
                        LittleEndianByteArrayOutputStream xs =
                            new LittleEndianByteArrayOutputStream(x, 0);
                        f.serializeArrayConstantData(xs);
                        out.println("D\t" + hex(t, ts.getWriteIndex()) + "\t"
                                    + hex(x, xs.getWriteIndex()));
                    }
                }
                for (int si = 0; si < wb.getNumberOfSheets(); ++si) {
                    Sheet sheet = wb.getSheetAt(si);
                    for (Row row : sheet) {
                        for (Cell cell : row) {
                            if (cell.getCellType() != CellType.FORMULA) {
                                String v = values ? value(cell.getCellType(), cell) : null;
                                if (v != null)
                                    out.println("V\t" + si + "\t" + cell.getRowIndex() + "\t"
                                                + cell.getColumnIndex() + "\t" + v);
                                continue;
                            }
                            // The record behind the cell (the method is not public in every
                            // version of POI).
                            FormulaRecordAggregate agg =
                                (FormulaRecordAggregate) cellValueRecord.invoke(cell);
                            Formula f = agg.getFormulaRecord().getFormula();
                            // A cell of a shared formula holds tExp: POI's tokens for the cell
                            // itself (the shared formula moved there) are what its text renders.
                            if (agg.getFormulaRecord().isSharedFormula())
                                f = Formula.create(agg.getFormulaTokens());
                            byte[] tokenBytes = new byte[f.getEncodedSize() + 16];
                            LittleEndianByteArrayOutputStream tokens =
                                new LittleEndianByteArrayOutputStream(tokenBytes, 0);
                            f.serializeTokens(tokens);
                            byte[] extraBytes = new byte[f.getEncodedSize() + 16];
                            LittleEndianByteArrayOutputStream extra =
                                new LittleEndianByteArrayOutputStream(extraBytes, 0);
                            f.serializeArrayConstantData(extra);
                            String place = si + "\t" + cell.getRowIndex() + "\t"
                                           + cell.getColumnIndex();
                            String text;
                            try {
                                text = cell.getCellFormula();
                            } catch (RuntimeException e) {
                                out.println("C\t" + place);
                                continue;
                            }
                            out.println("F\t" + place + "\t"
                                        + hex(tokenBytes, tokens.getWriteIndex()) + "\t"
                                        + hex(extraBytes, extra.getWriteIndex()) + "\t"
                                        + esc(text));
                            String cached =
                                values ? value(cell.getCachedFormulaResultType(), cell) : null;
                            if (cached != null)
                                out.println("R\t" + place + "\t" + cached);
                        }
                    }
                }
            } catch (Exception e) {
                out.println("E\t" + esc(String.valueOf(e)));
            }
        }
        out.flush();
    }
}
