# Prints the live rows of tables of a system database with dbfread, an xBase reader independent
# of the program: one line per row, "<table>|" and the named fields separated by "|", with CR,
# LF, TAB, "|" and "\" in a value written as \r, \n, \t, \| and \\.
#   read_tables.py <folder> <table>:<field>[,<field> ...] ...
import os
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


for spec in sys.argv[2:]:
    table, fields = spec.split(":", 1)
    rows = DBF(os.path.join(sys.argv[1], table + ".dbf"), encoding="latin-1",
               char_decode_errors="replace", lowernames=True)
    for record in rows:
        print(table + "|" + "|".join(show(record[name]) for name in fields.split(",")))
