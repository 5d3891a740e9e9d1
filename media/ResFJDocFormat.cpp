// The editor's formatting commands, and the toolbar that follows the caret.
#include "uResFJDocEdit.h"

#include "Dialogs.h"
#include "RichDocument.h"

#include <QColorDialog>
#include <QComboBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QTextBlock>
#include <QToolButton>

namespace {

// Upper bound of a paragraph's left margin for IndentBy; a step beyond it stops at 200, as one
// below zero stops at 0.
constexpr int kMaxIndent = 200;

}  // namespace

// The "Normal text" style: what an empty document is written in, and what
// "格式复位" applies.
QTextCharFormat TfrmResFJDocEdit::normalText()
{
    // Every character property the reset clears is named here, so merging this format replaces the
    // bold, italic, underline, strike-out, colour, size and family of earlier formatting.
    QTextCharFormat f;
    f.setFontFamilies(QStringList{QStringLiteral("宋体")});
    f.setFontPointSize(12);
    f.setFontWeight(QFont::Normal);
    f.setFontItalic(false);
    f.setFontUnderline(false);
    f.setFontStrikeOut(false);
    f.setForeground(QColor(Qt::black));
    return f;
}

// Checked buttons are tested left, right, centre; with none of them checked the paragraph is
// justified.
Qt::Alignment TfrmResFJDocEdit::GetAlignmentFromUI() const
{
    if (btnLeft->isChecked())
        return Qt::AlignLeft;
    if (btnRight->isChecked())
        return Qt::AlignRight;
    if (btnCenter->isChecked())
        return Qt::AlignHCenter;
    return Qt::AlignJustify;
}

void TfrmResFJDocEdit::SetAlignmentToUI(Qt::Alignment alignment)
{
    // Only the horizontal bits count; an alignment with none of them, such as AlignVCenter alone,
    // checks the left button.
    const Qt::Alignment h = alignment & Qt::AlignHorizontal_Mask;
    if (h & Qt::AlignJustify)
        btnJustify->setChecked(true);
    else if (h & Qt::AlignHCenter)
        btnCenter->setChecked(true);
    else if (h & Qt::AlignRight)
        btnRight->setChecked(true);
    else
        btnLeft->setChecked(true);
}

void TfrmResFJDocEdit::rveCurTextStyleChanged()
{
    // While set, FontNameChosen and FontSizeChosen return at once, so filling the boxes from the
    // caret's format does not write that format back.
    m_updating = true;
    const QTextCharFormat f = rve->currentCharFormat();
    QString family = f.fontFamilies().toStringList().value(0);
    if (family.isEmpty())
        family = f.font().family();
    showFontName(family);
    // A size of 0 means the format sets none, so the resolved font's size shows; it is rounded, so
    // 10.5 shows as 11.
    const double size = f.fontPointSize() > 0 ? f.fontPointSize() : f.font().pointSizeF();
    cmbFontSize->setEditText(QString::number(qRound(size)));
    btnBold->setChecked(f.fontWeight() >= QFont::DemiBold);
    btnItalic->setChecked(f.fontItalic());
    btnUnderline->setChecked(f.fontUnderline());
    m_updating = false;
}

// Selects the font in the list; a font of the document that this computer lacks (the
// normal style's 宋体 on most) is added to the list, so the box always names the font.
void TfrmResFJDocEdit::showFontName(const QString &family)
{
    int index = cmbFont->findText(family);
    if (index < 0 && !family.isEmpty()) {
        cmbFont->insertItem(0, family);
        index = 0;
    }
    // An empty family leaves index -1, which clears the box's selection.
    cmbFont->setCurrentIndex(index);
}

void TfrmResFJDocEdit::rveCurParaStyleChanged()
{
    SetAlignmentToUI(rve->textCursor().blockFormat().alignment());
}

void TfrmResFJDocEdit::applyCharFormat(const QTextCharFormat &format)
{
    rve->mergeCurrentCharFormat(format);
}

void TfrmResFJDocEdit::BoldClick()
{
    QTextCharFormat f;
    // Unchecking sets the normal weight, not the weight the text had before.
    f.setFontWeight(btnBold->isChecked() ? QFont::Bold : QFont::Normal);
    applyCharFormat(f);
}

void TfrmResFJDocEdit::ItalicClick()
{
    QTextCharFormat f;
    f.setFontItalic(btnItalic->isChecked());
    applyCharFormat(f);
}

void TfrmResFJDocEdit::UnderlineClick()
{
    QTextCharFormat f;
    f.setFontUnderline(btnUnderline->isChecked());
    applyCharFormat(f);
}

void TfrmResFJDocEdit::FontNameChosen()
{
    // Returns while the boxes follow the caret, and when no font is chosen.
    if (m_updating || cmbFont->currentIndex() < 0)
        return;
    QTextCharFormat f;
    f.setFontFamilies(QStringList{cmbFont->currentText()});
    applyCharFormat(f);
    if (isVisible())
        rve->setFocus();
}

void TfrmResFJDocEdit::FontSizeChosen()
{
    const QString text = cmbFontSize->currentText().trimmed();
    if (m_updating || text.isEmpty())
        return;
    bool ok = false;
    int size = text.toInt(&ok);
    // Not a number, or a size no font has: the size 10.
    if (!ok || size < 1 || size > 1638)
        size = 10;
    QTextCharFormat f;
    f.setFontPointSize(size);
    applyCharFormat(f);
    // Writes the applied size back, so after "abc" the box shows 10.
    cmbFontSize->setEditText(QString::number(size));
    if (isVisible())
        rve->setFocus();
}

void TfrmResFJDocEdit::FontDialogClick()
{
    QFont font = rve->currentCharFormat().font();
    if (dlg::scripted()) {
        // Scripted, the font is asked for as QFont::toString text; text that fromString cannot
        // parse changes nothing.
        QString text = font.toString();
        if (!dlg::input(QStringLiteral("字体"), QStringLiteral("字体"), text, this) || !font.fromString(text))
            return;
    } else {
        bool ok = false;
        font = QFontDialog::getFont(&ok, font, this, QStringLiteral("字体"));
        if (!ok)
            return;
    }
    QTextCharFormat f;
    f.setFont(font, QTextCharFormat::FontPropertiesAll);
    // The family list is narrowed to the chosen family, which rveCurTextStyleChanged reads before
    // the font's family.
    f.setFontFamilies(QStringList{font.family()});
    applyCharFormat(f);
}

void TfrmResFJDocEdit::FontColorClick()
{
    const QTextCharFormat current = rve->currentCharFormat();
    // A format without a foreground brush starts the choice at black.
    QColor colour = current.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : current.foreground().color();
    if (dlg::scripted()) {
        QString text = colour.name();
        if (!dlg::input(QStringLiteral("文本颜色"), QStringLiteral("颜色"), text, this))
            return;
        colour = QColor(text);
    } else {
        colour = QColorDialog::getColor(colour, this, QStringLiteral("文本颜色"));
    }
    // An unparseable name or a cancelled dialog gives an invalid colour, which changes nothing.
    if (!colour.isValid())
        return;
    QTextCharFormat f;
    f.setForeground(colour);
    applyCharFormat(f);
}

void TfrmResFJDocEdit::AlignmentClick()
{
    QTextBlockFormat f;
    f.setAlignment(GetAlignmentFromUI());
    // Merged into every paragraph the selection touches, keeping their other block properties.
    rve->textCursor().mergeBlockFormat(f);
}

void TfrmResFJDocEdit::IndentBy(int delta)
{
    QTextCursor cursor = rve->textCursor();
    QTextDocument *doc = rve->document();
    // Every paragraph from the selection's start to its end shifts; with delta 20 a margin of 190
    // becomes 200, with -20 a margin of 10 becomes 0.
    QTextBlock block = doc->findBlock(cursor.selectionStart());
    const QTextBlock last = doc->findBlock(cursor.selectionEnd());
    // The edit block makes the whole indent one undo step.
    cursor.beginEditBlock();
    for (;;) {
        QTextCursor at(block);
        QTextBlockFormat f = block.blockFormat();
        f.setLeftMargin(std::clamp(int(f.leftMargin()) + delta, 0, kMaxIndent));
        at.setBlockFormat(f);
        if (block == last || !block.isValid())
            break;
        block = block.next();
    }
    cursor.endEditBlock();
}

void TfrmResFJDocEdit::LineSpacing(int percent)
{
    QTextBlockFormat f;
    // Exactly 100 percent resets to single height instead of storing a proportional height.
    if (percent == 100)
        f.setLineHeight(0, QTextBlockFormat::SingleHeight);
    else
        f.setLineHeight(percent, QTextBlockFormat::ProportionalHeight);
    rve->textCursor().mergeBlockFormat(f);
}

void TfrmResFJDocEdit::FormatResetClick()
{
    // Merged rather than set, so that cell formats inside the selection (their spans)
    // stay; the normal style names every property it resets.
    rve->mergeCurrentCharFormat(normalText());
}

void TfrmResFJDocEdit::DeleteClick()
{
    rve->textCursor().removeSelectedText();
}

void TfrmResFJDocEdit::PageBreakClick()
{
    QTextCursor cursor = rve->textCursor();
    cursor.beginEditBlock();
    // The new paragraph takes the text after the caret and starts on a new page; the edit block
    // makes both one undo step.
    cursor.insertBlock();
    QTextBlockFormat f = cursor.blockFormat();
    f.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(f);
    cursor.endEditBlock();
    rve->setTextCursor(cursor);
}
