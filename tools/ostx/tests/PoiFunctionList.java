// Lists Apache POI's metadata of the BIFF8 built-in functions 0 to 367, one line a number, in
// the columns `ostx sheet funcs` prints where POI has them: number, name, fewest and most
// arguments, fixed (1) or variable (0) count, result class, argument classes (R, V, A; "?"
// for a code POI does not name). A number POI does not know prints only itself.
// Run as a source file: java -cp <poi jars> PoiFunctionList.java
import org.apache.poi.ss.formula.function.FunctionMetadata;
import org.apache.poi.ss.formula.function.FunctionMetadataRegistry;

public class PoiFunctionList {
    private static char classLetter(byte code) {
        // Token class bits of a BIFF8 operand ([MS-XLS] 2.5.198.25): 0x00 reference,
        // 0x20 value, 0x40 array.
        switch (code) {
            case 0x00: return 'R';
            case 0x20: return 'V';
            case 0x40: return 'A';
            default: return '?';
        }
    }

    public static void main(String[] args) {
        StringBuilder out = new StringBuilder();
        for (int number = 0; number <= 367; number++) {
            FunctionMetadata fn = FunctionMetadataRegistry.getFunctionByIndex(number);
            out.append(number);
            if (fn != null) {
                StringBuilder classes = new StringBuilder();
                for (byte code : fn.getParameterClassCodes())
                    classes.append(classLetter(code));
                out.append('\t').append(fn.getName())
                   .append('\t').append(fn.getMinParams())
                   .append('\t').append(fn.getMaxParams())
                   .append('\t').append(fn.hasFixedArgsLength() ? 1 : 0)
                   .append('\t').append(classLetter(fn.getReturnClassCode()))
                   .append('\t').append(classes);
            }
            out.append('\n');
        }
        System.out.print(out);
        System.out.flush();
        if (System.out.checkError())
            System.exit(1);
    }
}
