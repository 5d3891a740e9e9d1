/*
 * Prints a contract through an HTML layout file. The contract row with its names, the company
 * fields and the line rows from the window are turned into text fields by BuildFeed, each shaped
 * by its Shape. LoadLayout reads the layout as UTF-8. FillLayout replaces {{Name}} placeholders
 * and repeats each {{#Lines}}…{{/Lines}} block once per line. The resulting HTML is rendered by
 * QTextDocument: to a printer or the preview in PrintHtml, to an A4 PDF in RenderPdf, or to one
 * page image in RenderPage. PrintContract ties the steps together with error dialogs and a print
 * preview.
 */
#include "ContractPrint.h"

#include "ContractAttachments.h"
#include "DataGrid.h"
#include "DateTime.h"
#include "Dialogs.h"
#include "PdfText.h"
#include "ProgressBox.h"
#include "RecordSet.h"
#include "uDM.h"
#include "uPub.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QUrl>

namespace contractprint {

namespace {

// Chooses how shaped turns a stored value into printed text.
enum class Shape { Plain, Date, Amount, Quantity, Unit, FinStu };

// A column name as the layout uses it, with the shape of its text.
struct FieldDef {
    const char *name;
    Shape shape;
};

// The contract's fields as the layout names them. FinStuText is the state as text.
const FieldDef kHeaderFields[] = {
    {"ID", Shape::Plain},           {"BillID", Shape::Plain},         {"TrueContractNo", Shape::Plain},
    {"RecDate", Shape::Date},       {"ClientID", Shape::Plain},       {"ClientName", Shape::Plain},
    {"SalerID", Shape::Plain},      {"SalerName", Shape::Plain},      {"PubStart", Shape::Date},
    {"PubEnd", Shape::Date},        {"PubContent", Shape::Plain},     {"PreTotal", Shape::Amount},
    {"OtherCust", Shape::Amount},   {"ZK", Shape::Amount},            {"Total", Shape::Amount},
    {"Desp", Shape::Plain},         {"FinStu", Shape::Plain},         {"CheckStu", Shape::Plain},
    {"OcrYear", Shape::Plain},      {"OcrQuarter", Shape::Plain},     {"OcrMonth", Shape::Plain},
    {"PubContentFJName", Shape::Plain},
};

// The parameter row's company fields: the only ones of that row a layout receives
// (the row also holds the login password's hash).
const char *const kCompanyFields[] = {"EntName", "EntAddress", "EntTele", "ContractTitle"};

// The No field is not a column; BuildFeed adds it as the line's 1-based position.
const FieldDef kLineFields[] = {
    {"ID", Shape::Plain},        {"MainID", Shape::Plain},    {"GGPID", Shape::Plain},
    {"GGPCode", Shape::Plain},   {"GGPName", Shape::Plain},   {"GGPType", Shape::Plain},
    {"GGPStyle", Shape::Plain},  {"AreaClass", Shape::Plain}, {"Unit", Shape::Unit},
    {"Price", Shape::Amount},    {"Qty", Shape::Quantity},    {"PubCust", Shape::Amount},
    {"MakeCust", Shape::Amount}, {"Total", Shape::Amount},    {"Desp", Shape::Plain},
    {"FTYYE", Shape::Amount},
};

// A map's value by name without regard to case (record sets and rows name columns as
// the database spells them).
QVariant valueOf(const QVariantMap &map, const QString &name)
{
    // An exact match is tried first; otherwise the first key in the map's sorted order that
    // matches case-insensitively wins. A missing name gives an invalid QVariant, which shaped
    // turns into empty text.
    const auto it = map.constFind(name);
    if (it != map.constEnd())
        return it.value();
    for (auto i = map.constBegin(); i != map.constEnd(); ++i)
        if (i.key().compare(name, Qt::CaseInsensitive) == 0)
            return i.value();
    return {};
}

QString shaped(const QVariant &value, Shape shape)
{
    // A contract with no stored FinStu reads as 执行中, as a stored 0 does.
    if (!value.isValid() || value.isNull())
        return shape == Shape::FinStu ? QStringLiteral("执行中") : QString();
    switch (shape) {
    case Shape::Plain:
        return grid::formatValue(value, QString());
    case Shape::Date:
        return grid::formatValue(value, QStringLiteral("yyyy-MM-dd"));
    case Shape::Amount:
        return grid::formatValue(value, QStringLiteral("0.00"));
    case Shape::Quantity:
        return grid::formatValue(value, QStringLiteral("0.##"));
    // The codes 0, 1 and 2 map to 天, 月 and 年; any other code is printed as it is.
    case Shape::Unit: {
        const QString code = grid::formatValue(value, QString());
        if (code == QLatin1String("0"))
            return QStringLiteral("天");
        if (code == QLatin1String("1"))
            return QStringLiteral("月");
        if (code == QLatin1String("2"))
            return QStringLiteral("年");
        return code;
    }
    case Shape::FinStu:
        return value.toLongLong() == 1 ? QStringLiteral("已完成") : QStringLiteral("执行中");
    }
    return QString();
}

// Keyed by the columns' names; two columns with the same name keep the later value.
QVariantMap rowMap(const db::Rows &rows, int row)
{
    QVariantMap map;
    for (int c = 0; c < rows.columns.size(); ++c)
        map.insert(rows.columns[c], rows.rows[row][c]);
    return map;
}

// Escapes the single quote too, so a value inside a single-quoted attribute stays whole. Example:
// "a\r\nb" becomes "a<br/>b".
QString escaped(const QString &value)
{
    QString html = value.toHtmlEscaped();
    html.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    html.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    html.replace(QLatin1Char('\n'), QLatin1String("<br/>"));
    return html;
}

// Replaces every known {{Name}} of text; the first map that knows a name wins.
QString substitute(const QString &text, const QVector<const QHash<QString, QString> *> &scopes)
{
    // Spaces are allowed inside the braces, so "{{ BillID }}" matches, while "{{#Lines}}" never
    // does because "#" is not a name character.
    static const QRegularExpression placeholder(QStringLiteral("\\{\\{\\s*([A-Za-z_][A-Za-z0-9_]*)\\s*\\}\\}"));
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(text).mid(at, m.capturedStart() - at);
        // Keys are lower-cased here and in lowerKeys, so placeholders match field names in any
        // case.
        const QString key = m.captured(1).toLower();
        bool found = false;
        for (const auto *scope : scopes) {
            const auto v = scope->constFind(key);
            if (v != scope->constEnd()) {
                // Only substituted values are escaped; the layout's own markup is copied
                // unchanged.
                out += escaped(v.value());
                found = true;
                break;
            }
        }
        if (!found)
            out += m.captured(0);   // unknown: left as written, so it shows on the preview
        at = m.capturedEnd();
    }
    out += QStringView(text).mid(at);
    return out;
}

// Names that differ only in case collapse into one key, and the later one in map order wins.
QHash<QString, QString> lowerKeys(const Fields &fields)
{
    QHash<QString, QString> out;
    for (auto i = fields.constBegin(); i != fields.constEnd(); ++i)
        out.insert(i.key().toLower(), i.value());
    return out;
}

void setupDocument(QTextDocument &doc, const QString &html)
{
    // Pictures named in the layout are read from the data folder, beside the layout.
    doc.setBaseUrl(QUrl::fromLocalFile(contractfj::folder()));
    doc.setHtml(html);
}

}  // namespace

QStringList HeaderFieldNames()
{
    QStringList names;
    for (const FieldDef &f : kHeaderFields)
        names << QString::fromLatin1(f.name);
    // These two are not columns: BuildFeed derives them.
    names << QStringLiteral("FinStuText") << QStringLiteral("PrintDate");
    return names;
}

QStringList CompanyFieldNames()
{
    QStringList names;
    for (const char *f : kCompanyFields)
        names << QString::fromLatin1(f);
    return names;
}

QStringList LineFieldNames()
{
    QStringList names{QStringLiteral("No")};
    for (const FieldDef &f : kLineFields)
        names << QString::fromLatin1(f.name);
    return names;
}

QVariantMap ReadContractHeader(db::Database &database, int contractID)
{
    const db::Rows rows = database.query(
        QStringLiteral("select TContract.*,(Select Name from TEmployee where ID=TContract.SalerID) as SalerName,"
                       "(Select Name from TBuy where ID=TContract.ClientID) as ClientName"
                       " from TContract where ID=?"),
        {contractID});
    // An empty map means no such contract; PrintContract reports it as gone.
    return rows.isEmpty() ? QVariantMap() : rowMap(rows, 0);
}

QVariantMap ReadCompanyFields(db::Database &database)
{
    // The columns are named one by one: the rest of the row never leaves the database.
    const db::Rows rows = database.query(QStringLiteral("select ") + CompanyFieldNames().join(QLatin1Char(','))
                                         + QStringLiteral(" from TPara limit 1"));
    // An empty TPara gives an empty map, and so empty company texts.
    return rows.isEmpty() ? QVariantMap() : rowMap(rows, 0);
}

Feed BuildFeed(const QVariantMap &header, const QVector<ContractPrintLine> &lines, const QVariantMap &company)
{
    Feed feed;
    for (const FieldDef &f : kHeaderFields)
        feed.header.insert(QString::fromLatin1(f.name), shaped(valueOf(header, QString::fromLatin1(f.name)), f.shape));
    // The same FinStu value is given twice: as stored in FinStu, and as words in FinStuText.
    feed.header.insert(QStringLiteral("FinStuText"), shaped(valueOf(header, QStringLiteral("FinStu")), Shape::FinStu));
    feed.header.insert(QStringLiteral("PrintDate"), Clock::today().toString(QStringLiteral("yyyy-MM-dd")));
    for (const char *f : kCompanyFields)
        feed.header.insert(QString::fromLatin1(f), shaped(valueOf(company, QString::fromLatin1(f)), Shape::Plain));

    for (int i = 0; i < lines.size(); ++i) {
        Fields row;
        row.insert(QStringLiteral("No"), QString::number(i + 1));
        for (const FieldDef &f : kLineFields)
            row.insert(QString::fromLatin1(f.name), shaped(valueOf(lines[i], QString::fromLatin1(f.name)), f.shape));
        feed.lines.append(row);
    }
    // A short contract fills the printed table with blank rows; only the feed grows.
    if (feed.lines.size() < kPadBelow) {
        Fields blank;
        for (const QString &name : LineFieldNames())
            blank.insert(name, QString());
        while (feed.lines.size() < kPaddedRows)
            feed.lines.append(blank);
    }
    return feed;
}

// Copies every field of every row; BuildFeed later picks out the line fields case-insensitively.
QVector<ContractPrintLine> PrintLinesFrom(const RecordSet &lines)
{
    QVector<ContractPrintLine> out;
    const int fields = lines.fieldCount();
    for (int row = 0; row < lines.recordCount(); ++row) {
        ContractPrintLine line;
        for (int f = 0; f < fields; ++f)
            line.insert(lines.fieldName(f), lines.value(row, f));
        out.append(line);
    }
    return out;
}

QString LayoutPath()
{
    return AppFile(QString::fromLatin1(kLayoutFile));
}

bool LoadLayout(QString &layout, QString &error)
{
    const QString path = LayoutPath();
    // Checked first, so a missing file gets its own message telling where to put it.
    if (!QFileInfo::exists(path)) {
        error = QStringLiteral("找不到合同打印格式文件：%1\n请把程序带的 Contract.html 复制到数据文件夹 DB 中。").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("无法读取合同打印格式文件：%1\n%2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = file.readAll();
    // A failure during readAll is caught here rather than printing a partial layout.
    if (file.error() != QFileDevice::NoError) {
        error = QStringLiteral("无法读取合同打印格式文件：%1\n%2").arg(path, file.errorString());
        return false;
    }
    return DecodeLayout(bytes, path, layout, error);
}

bool DecodeLayout(const QByteArray &bytes, const QString &path, QString &layout, QString &error)
{
    QStringDecoder decode(QStringDecoder::Utf8);
    layout = decode(bytes);
    // Invalid UTF-8 is refused instead of printing replacement characters.
    if (decode.hasError()) {
        error = QStringLiteral("合同打印格式文件不是UTF-8编码的文本：%1").arg(path);
        return false;
    }
    return true;
}

bool FillLayout(const QString &layout, const Feed &feed, QString &html, QString &error)
{
    static const QRegularExpression open(QStringLiteral("\\{\\{\\s*#\\s*Lines\\s*\\}\\}"),
                                         QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression close(QStringLiteral("\\{\\{\\s*/\\s*Lines\\s*\\}\\}"),
                                          QRegularExpression::CaseInsensitiveOption);
    // Lower-cased once for all placeholders rather than once per lookup.
    const QHash<QString, QString> header = lowerKeys(feed.header);
    QVector<QHash<QString, QString>> lines;
    for (const Fields &line : feed.lines)
        lines.append(lowerKeys(line));

    html.clear();
    qsizetype at = 0;
    for (;;) {
        const QRegularExpressionMatch start = open.match(layout, at);
        const QRegularExpressionMatch stray = close.match(layout, at);
        // A {{/Lines}} found before the next {{#Lines}}, or with no {{#Lines}} left, has no
        // opener.
        if (stray.hasMatch() && (!start.hasMatch() || stray.capturedStart() < start.capturedStart())) {
            error = QStringLiteral("合同打印格式文件有误：{{/Lines}} 之前没有 {{#Lines}}。");
            return false;
        }
        if (!start.hasMatch())
            break;
        const QRegularExpressionMatch end = close.match(layout, start.capturedEnd());
        if (!end.hasMatch()) {
            error = QStringLiteral("合同打印格式文件有误：{{#Lines}} 没有对应的 {{/Lines}}。");
            return false;
        }
        // A second opener before the first block's closer would mean nesting.
        const QRegularExpressionMatch nested = open.match(layout, start.capturedEnd());
        if (nested.hasMatch() && nested.capturedStart() < end.capturedStart()) {
            error = QStringLiteral("合同打印格式文件有误：{{#Lines}} 不能套在另一个 {{#Lines}} 中。");
            return false;
        }
        // Text outside blocks sees only the header fields.
        html += substitute(layout.mid(at, start.capturedStart() - at), {&header});
        const QString body = layout.mid(start.capturedEnd(), end.capturedStart() - start.capturedEnd());
        // The line is searched before the header, so line fields such as Total, Desp or ID take
        // precedence over the contract's fields of the same name inside the block.
        for (const auto &line : std::as_const(lines))
            html += substitute(body, {&line, &header});
        // Several blocks may follow one another; the loop goes on after each closer.
        at = end.capturedEnd();
    }
    html += substitute(layout.mid(at), {&header});
    return true;
}

PrintOutcome PrintHtml(const QString &html, QPrinter *printer)
{
    // The wait cursor lasts for the whole layout and print.
    WaitCursor wait;
    QTextDocument doc;
    setupDocument(doc, html);
    pdftext::UseChineseFace(doc);
    doc.print(printer);   // says nothing of a failure: the file tells
    // The outcome comes from FinishPdfPrint, which receives the printer and the document's plain
    // text.
    return pdftext::FinishPdfPrint(*printer, doc.toPlainText());
}

bool RenderPdf(const QString &html, const QString &pdfPath)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdfPath);
    printer.setPageSize(QPageSize(QPageSize::A4));
    // True when the outcome reports the document as printed.
    return PrintHtml(html, &printer).printed();
}

QImage RenderPage(const QString &html, int page, int dpi, int *pageCount)
{
    // Laid out as QTextDocument::print lays it out: A4 with 2 cm margins, at 96 dpi,
    // then scaled to the resolution asked for.
    const qreal base = 96.0;
    const QSizeF pagePx(210 / 25.4 * base, 297 / 25.4 * base);
    const qreal margin = 20 / 25.4 * base;
    QTextDocument doc;
    setupDocument(doc, html);
    QTextFrameFormat frame = doc.rootFrame()->frameFormat();
    frame.setMargin(margin);
    doc.rootFrame()->setFrameFormat(frame);
    doc.setPageSize(pagePx);
    if (pageCount)
        *pageCount = doc.pageCount();

    // Example: dpi 192 gives a scale of 2, so an image of 1587 by 2245 pixels from a page of about
    // 793.7 by 1122.5.
    const qreal scale = dpi / base;
    QImage image(QSize(qRound(pagePx.width() * scale), qRound(pagePx.height() * scale)), QImage::Format_RGB32);
    // Dots per metre: 96 dpi gives 3780.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(scale, scale);
    // Pages count from 0; a page past pageCount leaves the image white.
    const QRectF view(0, page * pagePx.height(), pagePx.width(), pagePx.height());
    // Shifts the page's top to the image's top; drawContents draws only what lies in view.
    painter.translate(0, -view.top());
    doc.drawContents(&painter, view);
    painter.end();
    return image;
}

}  // namespace contractprint

bool PrintContract(int contractID, const QVector<ContractPrintLine> &linesInWindow, QWidget *parent)
{
    using namespace contractprint;
    // A negative ID gets kSaveFirstMessage and nothing is read.
    if (contractID < 0) {
        dlg::information(QString::fromUtf8(kSaveFirstMessage), parent);
        return false;
    }
    QVariantMap header, company;
    try {
        header = ReadContractHeader(DM->ADOLocal(), contractID);
        company = ReadCompanyFields(DM->ADOLocal());
    } catch (const db::DbError &) {
        dlg::error(QStringLiteral("读取数据发生错误！"), parent);
        return false;
    }
    if (header.isEmpty()) {
        dlg::warning(QStringLiteral("该合同已经不存在，不能打印！"), parent);
        return false;
    }
    QString layout, html, error;
    // The lines printed are the window's, so line edits not yet saved print as shown.
    if (!LoadLayout(layout, error) || !FillLayout(layout, BuildFeed(header, linesInWindow, company), html, error)) {
        dlg::error(error, parent);
        return false;
    }
    // Only a notice: the preview still opens for previewing or printing to PDF.
    if (QPrinterInfo::availablePrinters().isEmpty())
        dlg::information(QStringLiteral("系统中没有安装打印机，只能预览或打印到PDF文件。"), parent);

    QPrintPreviewDialog preview(parent);
    preview.setWindowTitle(QStringLiteral("打印预览"));
    preview.printer()->setPageSize(QPageSize(QPageSize::A4));
    // The preview may ask for the pages repeatedly; each request prints the HTML again and reports
    // its outcome. html is captured by reference and lives until exec returns.
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&html, &preview](QPrinter *printer) { ReportPrintOutcome(PrintHtml(html, printer), &preview); });
    preview.exec();
    return true;
}
