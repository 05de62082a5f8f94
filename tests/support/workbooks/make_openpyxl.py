# Writes the openpyxl fixture workbooks (run with Debian's python3 and
# python3-openpyxl; the files are committed, nothing runs this at test time).
import datetime
import os
import shutil
import sys
import tempfile
import zipfile

import openpyxl

here = os.path.dirname(os.path.abspath(__file__))


def book_1900(path):
    wb = openpyxl.Workbook()
    # The sheet made first is moved behind the one made second, so the
    # first sheet in workbook order is not the one written first.
    later = wb.active
    later.title = "Made first"
    later["A1"] = "not read"
    ws = wb.create_sheet("Customers")
    ws.append(["Name", "Sale date", "Amount", "Paid", "Custom date", "Time"])
    ws.append(["Ayesha Khan", datetime.date(2024, 3, 5), 1500, True, datetime.date(2024, 3, 5), datetime.time(12, 0)])
    ws.append(["Bilal Ahmed", datetime.date(2023, 12, 31), 2750.5, False, datetime.date(2023, 12, 31), None])
    ws.append([])
    for row in (2, 3):
        ws.cell(row, 5).number_format = '[$-409]d "of" mmmm yyyy'
    wb.move_sheet("Customers", offset=-1)
    wb.save(path)


def book_1904(path):
    wb = openpyxl.Workbook()
    wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.append(["Name", "Sale date"])
    ws.append(["Ayesha Khan", datetime.date(2024, 3, 5)])
    wb.save(path)


book_1900(os.path.join(here, "openpyxl_1900.xlsx"))
book_1904(os.path.join(here, "openpyxl_1904.xlsx"))


def move_first_sheet_part(path):
    # openpyxl names sheet parts by position; Excel keeps a sheet's part
    # when the sheet moves. Rename the first sheet's part to sheet3.xml with
    # a relative target, as such a workbook has it.
    with zipfile.ZipFile(path) as source:
        parts = {name: source.read(name) for name in source.namelist()}
    parts["xl/worksheets/sheet3.xml"] = parts.pop("xl/worksheets/sheet1.xml")
    parts["xl/_rels/workbook.xml.rels"] = parts["xl/_rels/workbook.xml.rels"].replace(
        b'Target="/xl/worksheets/sheet1.xml"', b'Target="worksheets/sheet3.xml"')
    parts["[Content_Types].xml"] = parts["[Content_Types].xml"].replace(
        b"/xl/worksheets/sheet1.xml", b"/xl/worksheets/sheet3.xml")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as target:
        for name, data in parts.items():
            target.writestr(name, data)


move_first_sheet_part(os.path.join(here, "openpyxl_1900.xlsx"))
