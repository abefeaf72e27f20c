"""Independent check of our .DBF files with the distribution's Python dBase readers.

  dbf_interop.py read FILE    print every record as dbfread sees it, one line each:
                              "live|" or "deleted|" then NAME=value;... where text is shown as
                              hex of its raw bytes, numbers with 6 decimals, logicals T/F,
                              dates YYYYMMDD and nulls as "null"
  dbf_interop.py write FILE   write a dBase III table with the dbf package (every field type,
                              a null row, byte 255 in text and a deleted row)
  dbf_interop.py write-backlink FILE
                              the same rows in a table of version 0x30 (descriptors with their
                              displacement, a 263-byte backlink area after them)
"""
import datetime
import sys


def show(value):
    if value is None:
        return "null"
    if isinstance(value, bool):
        return "T" if value else "F"
    if isinstance(value, (int, float)):
        return format(float(value), ".6f")
    if isinstance(value, datetime.date):
        return value.strftime("%Y%m%d")
    if isinstance(value, str):
        return value.encode("latin-1").hex()
    return repr(value)


def read(path):
    from dbfread import DBF
    table = DBF(path, encoding="latin-1", load=True, char_decode_errors="strict")
    for kind, records in (("live", table.records), ("deleted", table.deleted)):
        for record in records:
            print(kind + "|" + ";".join(f"{k}={show(v)}" for k, v in record.items()))


def write(path, kind="db3"):
    import dbf
    table = dbf.Table(path, "NAME C(10); QTY N(6,0); X N(10,4); OK L; WHEN D",
                      dbf_type=kind, codepage="cp1252")
    table.open(dbf.READ_WRITE)
    table.append(("R1", 42, -1.5, True, datetime.date(2026, 12, 17)))
    table.append({"name": "\xff\x01ab"})
    table.append(("GONE", 1, 0, False, None))
    dbf.delete(table[2])
    table.close()


if __name__ == "__main__":
    {"read": read, "write": write,
     "write-backlink": lambda path: write(path, "vfp")}[sys.argv[1]](sys.argv[2])
