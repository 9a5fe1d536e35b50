# Prints the live rows of one table with dbfread, an xBase reader independent of the program:
# one line per row, the named fields separated by "|", with CR, LF, TAB and "|" in a value
# written as \r, \n, \t and \|.
#   read_table.py <file.dbf> <field> [<field> ...]
import sys

from dbfread import DBF


def show(value):
    if value is None:
        return ""
    if isinstance(value, float) and value == int(value):
        value = int(value)
    text = str(value).rstrip(" ")
    return (text.replace("\\", "\\\\").replace("\r", "\\r").replace("\n", "\\n")
            .replace("\t", "\\t").replace("|", "\\|"))


table = DBF(sys.argv[1], encoding="latin-1", char_decode_errors="replace", lowernames=True)
for record in table:
    print("|".join(show(record[name]) for name in sys.argv[2:]))
