"""Workbooks written by other programs for the round trip through `quarvel-cli copy`.

Each writer puts as many of these features into one file as it can express: several sheets,
hidden and very hidden sheets, styles and a custom palette colour, merged cells, hyperlinks,
notes, pictures, an embedded chart, conditional formats, data validation, defined names,
formulas and shared formulas, rich text, the 1904 date system, and thousands of strings that
spread the shared string table over CONTINUE records. FEATURES says which ones each writer
covers; check_features proves from the file's records that they are really there, so that a
writer that silently drops one fails instead of testing less.
"""

import base64
import os
import shutil
import struct
import tempfile
import zlib

import check_readers as readers

HERE = os.path.dirname(os.path.abspath(__file__))
STRING_ROWS = 3000  # distinct strings: the SST needs several CONTINUE records

# ---------------------------------------------------------------------------------------------
# The features, and how to find them in the records of a workbook stream

ALL_FEATURES = [
    "several sheets", "hidden sheet", "very hidden sheet", "styles", "custom palette",
    "merged cells", "hyperlinks", "notes", "picture", "embedded chart", "conditional formats",
    "data validation", "defined names", "formulas", "shared formulas", "rich text",
    "1904 dates", "strings in CONTINUE records",
]

FEATURES = {
    "poi": ["several sheets", "hidden sheet", "very hidden sheet", "styles", "custom palette",
            "merged cells", "hyperlinks", "notes", "picture", "conditional formats",
            "data validation", "defined names", "formulas", "rich text", "1904 dates",
            "strings in CONTINUE records"],
    "xlwt": ["several sheets", "hidden sheet", "very hidden sheet", "styles", "custom palette",
             "merged cells", "picture", "formulas", "rich text", "1904 dates",
             "strings in CONTINUE records"],
    "libreoffice": ["several sheets", "hidden sheet", "styles", "custom palette",
                    "merged cells", "hyperlinks", "notes", "picture", "embedded chart",
                    "conditional formats", "data validation", "defined names", "formulas",
                    "shared formulas", "rich text", "1904 dates", "strings in CONTINUE records"],
    # ssconvert writes data validation in DV records that it cannot read back itself, nor can
    # xlrd or POI: the POI and LibreOffice samples cover validation.
    "gnumeric": ["several sheets", "hidden sheet", "very hidden sheet", "styles",
                 "custom palette", "merged cells", "hyperlinks", "notes", "conditional formats",
                 "defined names", "formulas", "rich text", "1904 dates",
                 "strings in CONTINUE records"],
}


def workbook_stream_name(ole):
    """The workbook stream of an open olefile document: "Workbook", else "Book" (Excel 5.0/95,
    and BIFF8 writers such as Crystal Reports); olefile looks names up in any case."""
    return "Workbook" if ole.exists("Workbook") or not ole.exists("Book") else "Book"


def workbook_records(path):
    """[(id, data, continue count, depth)] of the workbook stream; depth 1 = globals or sheet."""
    import olefile
    with olefile.OleFileIO(path) as ole:
        stream = ole.openstream(workbook_stream_name(ole)).read()
    records, pos, depth = [], 0, 0
    while pos + 4 <= len(stream):
        rid, size = struct.unpack_from("<HH", stream, pos)
        if rid == 0 and size == 0 and depth == 0:
            break  # zero padding after the last EOF
        data = stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rid == 0x003C and records:  # CONTINUE: part of the record before
            prev = records[-1]
            records[-1] = (prev[0], prev[1] + data, prev[2] + 1, prev[3])
            continue
        if rid == 0x0809:
            depth += 1
        records.append((rid, data, 0, depth))
        if rid == 0x000A and depth > 0:
            depth -= 1
    return records


def found_features(path):
    import xlrd
    records = workbook_records(path)
    ids = [r[0] for r in records]
    sheets = [r[1] for r in records if r[0] == 0x0085]  # BOUNDSHEET
    visibility = [s[4] & 3 for s in sheets]
    found = set()
    if len(sheets) >= 3:
        found.add("several sheets")
    if 1 in visibility:
        found.add("hidden sheet")
    if 2 in visibility:
        found.add("very hidden sheet")
    if ids.count(0x00E0) > 21 and ids.count(0x0031) > 4:  # XF and FONT beyond the defaults
        found.add("styles")
    if 0x0092 in ids:
        found.add("custom palette")
    for rid, name in [(0x00E5, "merged cells"), (0x01B8, "hyperlinks"), (0x001C, "notes"),
                      (0x01B0, "conditional formats"), (0x01B2, "data validation"),
                      (0x0018, "defined names"), (0x0006, "formulas"),
                      (0x04BC, "shared formulas")]:
        if rid in ids:
            found.add(name)
    # A picture: a BLIP store entry (OfficeArtFBSE, record type 0xF007) in the drawing group,
    # or a bitmap in an IMDATA record (xlwt).
    group = b"".join(r[1] for r in records if r[0] == 0x00EB)
    if b"\x07\xf0" in group or 0x007F in ids:
        found.add("picture")
    # An embedded chart: a chart BOF (type 0x0020) inside a worksheet's substream.
    if any(r[0] == 0x0809 and r[3] >= 2 and struct.unpack_from("<H", r[1], 2)[0] == 0x0020
           for r in records):
        found.add("embedded chart")
    date1904 = [r[1] for r in records if r[0] == 0x0022]
    if date1904 and struct.unpack_from("<H", date1904[0])[0] == 1:
        found.add("1904 dates")
    sst = [r for r in records if r[0] == 0x00FC]
    if sst and sst[0][2] > 0 and struct.unpack_from("<I", sst[0][1], 4)[0] >= STRING_ROWS:
        found.add("strings in CONTINUE records")
    book = xlrd.open_workbook(path, formatting_info=True, on_demand=True,
                              logfile=open(os.devnull, "w"))
    try:
        for i in range(book.nsheets):
            if book.sheet_by_index(i).rich_text_runlist_map:
                found.add("rich text")
    finally:
        book.release_resources()
    return found


def check_features(cli, writer, path):
    """Problems: features the writer should have put into the file that are not there."""
    try:
        found = found_features(path)
    except Exception as e:  # noqa: BLE001
        return [f"cannot look for the sample's features: {type(e).__name__}: {e}"]
    return [f"the {writer} sample has no {f}" for f in FEATURES[writer] if f not in found]


# ---------------------------------------------------------------------------------------------
# Shared content


def png_bytes(size=16):
    """A small RGB gradient as a PNG file."""
    raw = b"".join(b"\0" + b"".join(bytes((x * 16 % 256, y * 16 % 256, 128))
                                    for x in range(size)) for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def bmp_bytes(width=16, height=16):
    """A 24-bit BMP, the only picture format xlwt takes."""
    rows = []
    for y in range(height):
        line = b"".join(bytes((128, y * 16 % 256, x * 16 % 256)) for x in range(width))
        rows.append(line + b"\0" * ((4 - len(line) % 4) % 4))  # rows padded to 4 bytes
    pixels = b"".join(rows)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return header + info + pixels


def string_text(r):
    return f"String {r:05d} with some words to fill"


def other_text(r):
    return f"Ünïcödé ✓ {r}" if r % 2 == 0 else f"Ελληνικά {r}"


def xml_escape(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace('"', "&quot;"))


def run(cmd, timeout=240, env=None):
    rc, out, err = readers.run_process(cmd, timeout=timeout, env=env)
    if rc != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited with {rc}:\n{out}{err}")


# ---------------------------------------------------------------------------------------------
# Apache POI (PoiFeatureWriter.java)


def write_poi(work, args):
    classpath = readers.poi_classpath(args.java_lib)
    classes = os.path.join(work, "poi-writer")
    os.makedirs(classes, exist_ok=True)
    run([shutil.which("javac") or "javac", "-nowarn", "-encoding", "UTF-8", "-cp", classpath,
         "-d", classes, os.path.join(HERE, "PoiFeatureWriter.java")])
    out = os.path.join(work, "poi.xls")
    run([shutil.which("java") or "java", "-cp", classes + ":" + classpath, "PoiFeatureWriter",
         out])
    return out


# ---------------------------------------------------------------------------------------------
# xlwt


def write_xlwt(work, args):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    book.dates_1904 = True
    xlwt.add_palette_colour("quarvel_green", 0x21)
    book.set_colour_RGB(0x21, 0x12, 0x9A, 0x5C)

    data = book.add_sheet("Data", cell_overwrite_ok=True)
    hidden = book.add_sheet("Hidden")
    very_hidden = book.add_sheet("Very hidden")
    strings = book.add_sheet("Strings")
    hidden.visibility = 1
    very_hidden.visibility = 2
    hidden.write(0, 0, "hidden sheet")
    very_hidden.write(0, 0, "very hidden sheet")

    header = xlwt.easyxf("font: name Verdana, bold on, height 240; "
                         "pattern: pattern solid, fore_colour quarvel_green; "
                         "borders: bottom double; align: horiz center")
    money = xlwt.easyxf(num_format_str='#,##0.00 "EUR";[Red]-#,##0.00 "EUR"')
    when = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm")
    share = xlwt.easyxf("align: rotation 45", num_format_str="0.0%")
    for c, text in enumerate(["Item", "Amount", "When", "Share", "Total"]):
        data.write(0, c, text, header)
    for r in range(1, 21):
        data.write(r, 0, f"Item {r}")
        data.write(r, 1, r * 12.5 - 100, money)
        data.write(r, 2, 45000.5 + r * 0.3, when)
        data.write(r, 3, r / 20, share)
        data.write(r, 4, xlwt.Formula(f"B{r + 1}*D{r + 1}+SUM($B$2:B{r + 1})"), money)
    data.write(21, 0, True)
    data.write(21, 1, xlwt.Formula('IF(A22;"yes";"no")&" "&TEXT(B2;"0.0")'))
    data.write(21, 2, xlwt.Formula("1/0"))

    bold = xlwt.Font()
    bold.bold = True
    italic = xlwt.Font()
    italic.italic = True
    italic.colour_index = 2
    data.write_rich_text(22, 0, ["plain, ", ("bold", bold), " and ", ("italic", italic)])

    data.write_merge(24, 24, 0, 3, "merged across")
    data.write_merge(25, 27, 0, 1, "merged block")
    data.insert_bitmap_data(bmp_bytes(), 2, 10)

    data.col(0).width = 20 * 256
    data.col(2).width = 18 * 256 + 100
    data.col(7).hidden = True
    data.row(0).height_mismatch = True
    data.row(0).height = 600
    data.row(5).hidden = True
    data.panes_frozen = True
    data.horz_split_pos = 1
    data.vert_split_pos = 1
    data.normal_magn = 130

    for r in range(STRING_ROWS):
        strings.write(r, 0, string_text(r))
        strings.write(r, 1, other_text(r))
    data.set_selected(True)
    out = os.path.join(work, "xlwt.xls")
    book.save(out)
    return out


# ---------------------------------------------------------------------------------------------
# LibreOffice: a flat ODF spreadsheet converted with soffice --convert-to xls


def _fods_cell(value=None, kind="string", style=None, formula=None, extra="", body=None):
    attrs = f' table:style-name="{style}"' if style else ""
    if formula:
        attrs += f' table:formula="{xml_escape(formula)}"'
    if kind == "float":
        attrs += f' office:value-type="float" office:value="{value!r}"'
    elif kind == "date":
        attrs += f' office:value-type="date" office:date-value="{value}"'
    elif kind == "percentage":
        attrs += f' office:value-type="percentage" office:value="{value!r}"'
    elif kind == "boolean":
        attrs += f' office:value-type="boolean" office:boolean-value="{str(value).lower()}"'
    elif value is not None:
        attrs += ' office:value-type="string"'
    inner = body if body is not None else (
        f"<text:p>{xml_escape(str(value))}</text:p>" if kind == "string" and value is not None
        else "")
    return f"<table:table-cell{attrs}{extra}>{inner}</table:table-cell>"


def _fods_chart():
    """A bar chart of Data.B2:B11, embedded as an inline chart document."""
    return (
        '<draw:frame draw:z-index="1" draw:name="Chart 1" svg:width="8cm" svg:height="5cm" '
        'svg:x="12cm" svg:y="6cm"><draw:object>'
        '<office:document office:mimetype="application/vnd.oasis.opendocument.chart" '
        'office:version="1.2"><office:body><office:chart>'
        '<chart:chart chart:class="chart:bar" svg:width="8cm" svg:height="5cm">'
        '<chart:title><text:p>Amounts</text:p></chart:title>'
        '<chart:plot-area table:cell-range-address="Data.B2:Data.B11">'
        '<chart:axis chart:dimension="x" chart:name="primary-x"/>'
        '<chart:axis chart:dimension="y" chart:name="primary-y"/>'
        '<chart:series chart:values-cell-range-address="Data.B2:Data.B11" '
        'chart:class="chart:bar"/>'
        '</chart:plot-area></chart:chart></office:chart></office:body></office:document>'
        '</draw:object></draw:frame>')


def sample_fods():
    picture = base64.b64encode(png_bytes()).decode("ascii")
    rows = []
    head = "".join(_fods_cell(t, style="head") for t in ["Item", "Amount", "When", "Share",
                                                          "Total", "Level"])
    rows.append(f'<table:table-row table:style-name="tall">{head}</table:table-row>')
    for r in range(1, 21):
        cells = [
            _fods_cell(f"Item {r}"),
            _fods_cell(r * 12.5 - 100, "float", "money_cond"),
            _fods_cell(f"2024-03-{1 + r % 28:02d}T13:45:00", "date", "when"),
            _fods_cell(r / 20, "percentage", "share"),
            # The same relative formula down the column: written as a shared formula.
            _fods_cell(None, "float", "money",
                       f"of:=[.B{r + 1}]*[.D{r + 1}]+SUM([.$B$2:.B{r + 1}])"),
            _fods_cell("low", extra=' table:content-validation-name="levels"'),
        ]
        if r == 1:
            cells[1] = _fods_cell(r * 12.5 - 100, "float", "money_cond", extra="",
                                  body="<office:annotation><dc:creator>Tester</dc:creator>"
                                       "<text:p>Note about the first amount</text:p>"
                                       "</office:annotation>")
        if r == 2:
            cells[0] = _fods_cell("Item 2", body=(
                '<text:p>Item 2</text:p><draw:frame draw:z-index="0" draw:name="Picture 1" '
                'svg:width="2cm" svg:height="2cm" svg:x="0cm" svg:y="0cm">'
                f'<draw:image><office:binary-data>{picture}</office:binary-data></draw:image>'
                '</draw:frame>'))
        style = ' table:style-name="hiddenrow" table:visibility="collapse"' if r == 5 else ""
        rows.append(f"<table:table-row{style}>{''.join(cells)}</table:table-row>")
    rows.append("<table:table-row>" + "".join([
        _fods_cell(True, "boolean"),
        _fods_cell(None, "float", formula="of:=Amounts"),
        _fods_cell(None, "string", formula='of:=IF([.A22];"yes";"no")&" "&TEXT([.B2];"0.0")'),
        _fods_cell(None, "float", formula="of:=1/0"),
    ]) + "</table:table-row>")
    rows.append("<table:table-row>" + _fods_cell(None, body=(
        '<text:p>plain, <text:span text:style-name="bold">bold</text:span> and '
        '<text:span text:style-name="italic">italic</text:span></text:p>')) + "</table:table-row>")
    rows.append("<table:table-row>" + _fods_cell(None, body=(
        '<text:p><text:a xlink:type="simple" xlink:href="https://example.com/path?q=1#frag">'
        "web</text:a></text:p>")) + _fods_cell(None, body=(
        '<text:p><text:a xlink:type="simple" xlink:href="#Strings.B7">here</text:a></text:p>'))
        + "</table:table-row>")
    rows.append("<table:table-row>" + _fods_cell(
        "merged across", extra=' table:number-columns-spanned="4"')
        + "<table:covered-table-cell table:number-columns-repeated=\"3\"/></table:table-row>")
    rows.append("<table:table-row>" + _fods_cell(
        "merged block", extra=' table:number-columns-spanned="2" table:number-rows-spanned="3"')
        + "<table:covered-table-cell/></table:table-row>")
    rows += ["<table:table-row><table:covered-table-cell table:number-columns-repeated=\"2\"/>"
             "</table:table-row>"] * 2
    data = ('<table:table table:name="Data"><table:shapes>' + _fods_chart() + "</table:shapes>"
            '<table:table-column table:style-name="wide"/>'
            '<table:table-column table:number-columns-repeated="5"/>'
            '<table:table-column table:style-name="hiddencol" table:visibility="collapse"/>'
            + "".join(rows) + "</table:table>")
    hidden = ('<table:table table:name="Hidden" table:style-name="hiddentable"><table:table-row>'
              + _fods_cell("hidden sheet") + "</table:table-row></table:table>")
    strings = ('<table:table table:name="Strings">' + "".join(
        f"<table:table-row>{_fods_cell(string_text(r))}{_fods_cell(other_text(r))}"
        "</table:table-row>" for r in range(STRING_ROWS)) + "</table:table>")
    styles = (
        '<number:number-style style:name="Nmoney"><number:number number:decimal-places="2" '
        'number:min-integer-digits="1" number:grouping="true"/><number:text> EUR</number:text>'
        "</number:number-style>"
        '<number:date-style style:name="Nwhen"><number:year number:style="long"/>'
        '<number:text>-</number:text><number:month number:style="long"/>'
        '<number:text>-</number:text><number:day number:style="long"/><number:text> </number:text>'
        '<number:hours number:style="long"/><number:text>:</number:text>'
        '<number:minutes number:style="long"/></number:date-style>'
        '<number:percentage-style style:name="Nshare"><number:number number:decimal-places="1" '
        'number:min-integer-digits="1"/><number:text>%</number:text></number:percentage-style>'
        '<style:style style:name="head" style:family="table-cell">'
        '<style:table-cell-properties fo:background-color="#129a5c" '
        'fo:border-bottom="2.5pt double #000000"/>'
        '<style:paragraph-properties fo:text-align="center"/>'
        '<style:text-properties fo:font-weight="bold" fo:font-size="12pt" '
        'style:font-name="Verdana"/></style:style>'
        '<style:style style:name="money" style:family="table-cell" style:data-style-name="Nmoney"/>'
        '<style:style style:name="money_cond" style:family="table-cell" '
        'style:data-style-name="Nmoney"><style:map style:condition="cell-content()&lt;0" '
        'style:apply-style-name="Bad" style:base-cell-address="Data.B2"/></style:style>'
        '<style:style style:name="when" style:family="table-cell" style:data-style-name="Nwhen"/>'
        '<style:style style:name="share" style:family="table-cell" style:data-style-name="Nshare">'
        '<style:table-cell-properties style:rotation-angle="45"/></style:style>'
        '<style:style style:name="bold" style:family="text"><style:text-properties '
        'fo:font-weight="bold"/></style:style>'
        '<style:style style:name="italic" style:family="text"><style:text-properties '
        'fo:font-style="italic" fo:color="#c00000"/></style:style>'
        '<style:style style:name="wide" style:family="table-column"><style:table-column-properties '
        'style:column-width="5cm"/></style:style>'
        '<style:style style:name="hiddencol" style:family="table-column">'
        '<style:table-column-properties style:column-width="2cm"/></style:style>'
        '<style:style style:name="tall" style:family="table-row"><style:table-row-properties '
        'style:row-height="1cm" style:use-optimal-row-height="false"/></style:style>'
        '<style:style style:name="hiddenrow" style:family="table-row">'
        '<style:table-row-properties style:row-height="0.5cm"/></style:style>'
        '<style:style style:name="hiddentable" style:family="table">'
        '<style:table-properties table:display="false"/></style:style>')
    common = ('<style:style style:name="Bad" style:family="table-cell" '
              'style:parent-style-name="Default"><style:text-properties fo:color="#ff0000"/>'
              "</style:style>")
    names = ('<table:named-expressions>'
             '<table:named-range table:name="AmountRange" table:base-cell-address="$Data.$A$1" '
             'table:cell-range-address="$Data.$B$2:.$B$21"/>'
             '<table:named-expression table:name="Amounts" table:base-cell-address="$Data.$A$1" '
             'table:expression="of:=SUM([$Data.$B$2:.$B$21])"/>'
             '<table:named-expression table:name="Rate" table:base-cell-address="$Data.$A$1" '
             'table:expression="of:=0.19"/></table:named-expressions>')
    validations = ('<table:content-validations><table:content-validation table:name="levels" '
                   'table:condition="of:cell-content-is-in-list(&quot;low&quot;;&quot;medium'
                   '&quot;;&quot;high&quot;)" table:allow-empty-cell="true" '
                   'table:base-cell-address="Data.F2"><table:help-message table:title="Level" '
                   'table:display="true"><text:p>Pick one</text:p></table:help-message>'
                   "</table:content-validation></table:content-validations>")
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
        'xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" '
        'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
        'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
        'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
        'xmlns:chart="urn:oasis:names:tc:opendocument:xmlns:chart:1.0" '
        'xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0" '
        'xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" '
        'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
        'xmlns:xlink="http://www.w3.org/1999/xlink" '
        'xmlns:dc="http://purl.org/dc/elements/1.1/" '
        'xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2" '
        'office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
        '<office:font-face-decls><style:font-face style:name="Verdana" svg:font-family="Verdana"/>'
        "</office:font-face-decls>"
        f"<office:styles>{common}</office:styles>"
        f"<office:automatic-styles>{styles}</office:automatic-styles>"
        "<office:body><office:spreadsheet>"
        '<table:calculation-settings><table:null-date table:date-value="1904-01-01"/>'
        "</table:calculation-settings>"
        f"{validations}{data}{hidden}{strings}{names}"
        "</office:spreadsheet></office:body></office:document>\n")


def write_libreoffice(work, args):
    source = os.path.join(work, "libreoffice.fods")
    with open(source, "w", encoding="utf-8") as f:
        f.write(sample_fods())
    profile = tempfile.mkdtemp(prefix="lo-profile-", dir=work)
    run([shutil.which("soffice") or "soffice", "--headless", "--norestore", "--nolockcheck",
         "-env:UserInstallation=file://" + profile, "--convert-to", "xls:MS Excel 97",
         "--outdir", work, source], timeout=240)
    shutil.rmtree(profile, ignore_errors=True)
    out = os.path.join(work, "libreoffice.xls")
    if not os.path.exists(out):
        raise RuntimeError("soffice wrote no libreoffice.xls")
    return out


# ---------------------------------------------------------------------------------------------
# gnumeric: its own XML converted with ssconvert


def _gnm_style(fmt="General", bold=False, italic=False, back=None, extra="", font="Arial",
               size=10):
    pattern = f'Shade="1" Back="{back}"' if back else 'Shade="0" Back="FFFF:FFFF:FFFF"'
    return (f'<gnm:Style HAlign="1" VAlign="2" WrapText="0" ShrinkToFit="0" Rotation="0" '
            f'{pattern} Indent="0" Locked="1" Hidden="0" Fore="0:0:0" PatternColor="0:0:0" '
            f'Format="{xml_escape(fmt)}"><gnm:Font Unit="{size}" Bold="{int(bold)}" '
            f'Italic="{int(italic)}" Underline="0" StrikeThrough="0" Script="0">{font}'
            f"</gnm:Font>{extra}</gnm:Style>")


def _gnm_region(r0, c0, r1, c1, style):
    return (f'<gnm:StyleRegion startCol="{c0}" startRow="{r0}" endCol="{c1}" endRow="{r1}">'
            f"{style}</gnm:StyleRegion>")


def sample_gnumeric():
    cells = []

    def put(r, c, value, vtype=60, fmt=None):
        fmt_attr = f' ValueFormat="{xml_escape(fmt)}"' if fmt else ""
        type_attr = f' ValueType="{vtype}"' if vtype is not None else ""
        cells.append(f'<gnm:Cell Row="{r}" Col="{c}"{type_attr}{fmt_attr}>'
                     f"{xml_escape(str(value))}</gnm:Cell>")

    for c, text in enumerate(["Item", "Amount", "When", "Share", "Total", "Level"]):
        put(0, c, text)
    for r in range(1, 21):
        put(r, 0, f"Item {r}")
        put(r, 1, repr(r * 12.5 - 100), 40)
        put(r, 2, repr(45000.5 + r * 0.3), 40)
        put(r, 3, repr(r / 20), 40)
        put(r, 4, f"=B{r + 1}*D{r + 1}+SUM($B$2:B{r + 1})", None)
        put(r, 5, "low")
    put(21, 0, "TRUE", 20)
    put(21, 1, "=Amounts", None)
    put(21, 2, '=IF(A22,"yes","no")&" "&TEXT(B2,"0.0")', None)
    put(21, 3, "=1/0", None)
    # Rich text: gnumeric keeps runs as Pango markup in the cell's value format.
    put(22, 0, "plain, bold and italic", 60,
        "@[bold=1:7:11][italic=1:16:22][color=ffx00x00:16:22]")
    put(24, 0, "merged across")
    put(25, 0, "merged block")
    put(30, 0, "web")
    put(31, 0, "here")

    back = "1200:9A00:5C00"
    regions = [
        _gnm_region(0, 0, 0, 5, _gnm_style(bold=True, back=back, font="Verdana", size=12)),
        _gnm_region(1, 1, 20, 1, _gnm_style(
            fmt='#,##0.00 "EUR";[Red]-#,##0.00 "EUR"',
            extra='<gnm:Condition Operator="5"><gnm:Expression0>0</gnm:Expression0>'
                  '<gnm:Style Shade="1" Back="FFFF:0:0" PatternColor="FFFF:0:0"/>'
                  "</gnm:Condition>")),
        _gnm_region(1, 2, 20, 2, _gnm_style(fmt="yyyy-mm-dd hh:mm")),
        _gnm_region(1, 3, 20, 3, _gnm_style(fmt="0.0%")),
        _gnm_region(30, 0, 30, 0, _gnm_style(
            extra='<gnm:HyperLink type="GnmHLinkURL" target="https://example.com/path?q=1"/>')),
        _gnm_region(31, 0, 31, 0, _gnm_style(
            extra='<gnm:HyperLink type="GnmHLinkCurWB" target="Strings!B7"/>')),
    ]
    data = (
        '<gnm:Sheet Visibility="GNM_SHEET_VISIBILITY_VISIBLE"><gnm:Name>Data</gnm:Name>'
        "<gnm:MaxCol>7</gnm:MaxCol><gnm:MaxRow>40</gnm:MaxRow>"
        '<gnm:Names><gnm:Name><gnm:name>Labels</gnm:name><gnm:value>Strings!$A$1:$A$3000'
        "</gnm:value><gnm:position>A1</gnm:position></gnm:Name></gnm:Names>"
        f'<gnm:Styles>{"".join(regions)}</gnm:Styles>'
        '<gnm:Cols DefaultSizePts="48"><gnm:ColInfo No="0" Unit="120" HardSize="1"/>'
        '<gnm:ColInfo No="7" Unit="48" Hidden="1"/></gnm:Cols>'
        '<gnm:Rows DefaultSizePts="12.75"><gnm:RowInfo No="0" Unit="30" HardSize="1"/>'
        '<gnm:RowInfo No="5" Unit="12.75" Hidden="1"/></gnm:Rows>'
        '<gnm:MergedRegions><gnm:Merge>A25:D25</gnm:Merge><gnm:Merge>A26:B28</gnm:Merge>'
        '</gnm:MergedRegions>'
        f'<gnm:Cells>{"".join(cells)}</gnm:Cells>'
        '<gnm:Objects><gnm:CellComment ObjectBound="B2" ObjectOffset="1 0 1 0" Direction="17" '
        'Print="1" Author="Tester" Text="Note about the first amount"/></gnm:Objects>'
        "</gnm:Sheet>")

    def simple_sheet(name, visibility, text):
        return (f'<gnm:Sheet Visibility="{visibility}"><gnm:Name>{name}</gnm:Name>'
                "<gnm:MaxCol>1</gnm:MaxCol><gnm:MaxRow>1</gnm:MaxRow><gnm:Cells>"
                f'<gnm:Cell Row="0" Col="0" ValueType="60">{text}</gnm:Cell></gnm:Cells>'
                "</gnm:Sheet>")

    strings = ('<gnm:Sheet Visibility="GNM_SHEET_VISIBILITY_VISIBLE"><gnm:Name>Strings'
               f"</gnm:Name><gnm:MaxCol>2</gnm:MaxCol><gnm:MaxRow>{STRING_ROWS}</gnm:MaxRow>"
               "<gnm:Cells>" + "".join(
                   f'<gnm:Cell Row="{r}" Col="0" ValueType="60">{xml_escape(string_text(r))}'
                   f'</gnm:Cell><gnm:Cell Row="{r}" Col="1" ValueType="60">'
                   f"{xml_escape(other_text(r))}</gnm:Cell>" for r in range(STRING_ROWS))
               + "</gnm:Cells></gnm:Sheet>")
    sheets = [data,
              simple_sheet("Hidden", "GNM_SHEET_VISIBILITY_HIDDEN", "hidden sheet"),
              simple_sheet("Very hidden", "GNM_SHEET_VISIBILITY_VERY_HIDDEN", "very hidden sheet"),
              strings]
    names = "".join(f"<gnm:SheetName>{n}</gnm:SheetName>"
                    for n in ["Data", "Hidden", "Very hidden", "Strings"])
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">'
            "<gnm:DateConvention>1904</gnm:DateConvention>"
            f"<gnm:SheetNameIndex>{names}</gnm:SheetNameIndex>"
            "<gnm:Names><gnm:Name><gnm:name>Amounts</gnm:name>"
            "<gnm:value>SUM(Data!$B$2:$B$21)</gnm:value><gnm:position>A1</gnm:position>"
            "</gnm:Name><gnm:Name><gnm:name>Rate</gnm:name><gnm:value>0.19</gnm:value>"
            "<gnm:position>A1</gnm:position></gnm:Name></gnm:Names>"
            f'<gnm:Sheets>{"".join(sheets)}</gnm:Sheets></gnm:Workbook>\n')


def write_gnumeric(work, args):
    source = os.path.join(work, "sample.gnumeric")
    with open(source, "w", encoding="utf-8") as f:
        f.write(sample_gnumeric())
    out = os.path.join(work, "gnumeric.xls")
    run([shutil.which("ssconvert") or "ssconvert", "-T", "Gnumeric_Excel:excel_biff8", source,
         out], env=dict(os.environ, LC_ALL="C.UTF-8"))
    return out


WRITERS = {"poi": write_poi, "xlwt": write_xlwt, "libreoffice": write_libreoffice,
           "gnumeric": write_gnumeric}
