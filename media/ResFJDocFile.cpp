// The editor's document file: opening and saving it in the attachment store, RTF
// export and import, and printing.
#include "uResFJDocEdit.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "FJStore.h"
#include "PreviewFrm.h"
#include "ProgressBox.h"
#include "RichDocument.h"
#include "Rtf.h"

#include <QFileInfo>
#include <QLineEdit>

#include <memory>

bool TfrmResFJDocEdit::ReadyData(int ID, const QString &FJName, const QString &FileName)
{
    m_id = ID;
    m_cancelled = true;
    EditPath->setText(FJName);
    if (ID < 0 && FileName.isEmpty()) {
        m_fileName = fjstore::newFileName(Clock::now(), QString::fromLatin1(fjstore::kDocumentExt));
        return true;
    }
    m_fileName = FileName;
    const QString path = fjstore::pathOf(FileName);
    if (path.isEmpty()) {
        dlg::error(QStringLiteral("附件文件名无效，不能打开：") + FileName, this);
        return false;
    }
    if (!QFileInfo::exists(path))
        return true;   // a removed file opens empty; saving writes it again
    // Read into a new document, which the editor shows once it is whole: a cancelled
    // open leaves nothing half read, and the editor does not open.
    auto opened = std::make_unique<RichDocument>();
    QString error;
    RichDocument::LoadStatus status;
    {
        ProgressBox progress(this, QStringLiteral("正在打开文档……"), progressDelayMs);
        status = opened->readFile(path, &error, progress.callback());
    }
    if (status == RichDocument::LoadStatus::Cancelled)
        return false;
    if (status == RichDocument::LoadStatus::Failed) {
        // Opening it empty would let the next save overwrite a document that may still
        // be read elsewhere (or written by an earlier version): keep it untouched.
        dlg::warning(QStringLiteral("不能读取附件文档“%1”，为避免覆盖原文件，文档没有打开。\n%2").arg(FileName, error), this);
        return false;
    }
    rve->replaceDocument(opened.release());
    rve->moveCursor(QTextCursor::Start);
    rveCurTextStyleChanged();
    rveCurParaStyleChanged();
    if (!document()->leftOutPictures().isEmpty())
        dlg::warning(QStringLiteral("文档中有图片无法读取，打开时略去了：\n%1\n保存时这些图片不会存入文件。")
                         .arg(document()->leftOutPictures().join(QLatin1Char('\n'))),
                     this);
    return true;
}

bool TfrmResFJDocEdit::exportRtf(const QString &caption, const QString &filter, const QString &defaultExt)
{
    QString path = dlg::saveFile(caption, QString(), filter, this);
    if (path.isEmpty())
        return false;
    if (QFileInfo(path).suffix().isEmpty())
        path += QLatin1Char('.') + defaultExt;
    QString why;
    if (!rtf::writeFile(path, *document(), &why)) {
        dlg::error(QStringLiteral("导出文件发生错误！\n") + why, this);
        return false;
    }
    return true;
}

void TfrmResFJDocEdit::SaveAsClick()
{
    exportRtf(QStringLiteral("另存为RTF文件"), QStringLiteral("RTF文件 (*.rtf)"), QStringLiteral("RTF"));
}

void TfrmResFJDocEdit::cmdOutWordClick()
{
    exportRtf(QStringLiteral("导出为Word文档"), QStringLiteral("Word文档 (*.Doc)"), QStringLiteral("Doc"));
}

void TfrmResFJDocEdit::ImportClick()
{
    const QString path = dlg::openFile(QStringLiteral("从文件导入"), QString(),
                                       QStringLiteral("模板文件 (*.rtf);;文本文件 (*.txt)"), this);
    if (path.isEmpty())
        return;
    // Read into a new document first: a file that cannot be read, or an import that is
    // cancelled, leaves the document as it was.
    auto imported = std::make_unique<RichDocument>();
    imported->setUndoRedoEnabled(false);
    rtf::ReadResult result;
    {
        ProgressBox progress(this, QStringLiteral("正在导入文件……"), progressDelayMs);
        result = rtf::readFile(path, *imported, rtf::Limits(), progress.callback());
    }
    if (result.cancelled)
        return;
    // What is imported must open again once saved: the bounds of opening apply.
    if (result.ok)
        result.error = RichDocument::contentBeyondBounds(*imported);
    if (!result.ok || !result.error.isEmpty()) {
        dlg::error(QStringLiteral("导入RTF文件发生错误！\n") + result.error, this);
        return;
    }
    imported->setUndoRedoEnabled(true);
    // The import replaces the content; the background picture stays.
    imported->setBackground(document()->backgroundBytes());
    rve->replaceDocument(imported.release());
    document()->setModified(true);
    rve->moveCursor(QTextCursor::Start);
    rveCurTextStyleChanged();
    rveCurParaStyleChanged();
    rve->viewport()->update();
    if (result.skippedPictures > 0)
        dlg::information(QStringLiteral("文件中有%1张图片不是PNG或JPEG格式，或者无法读取，没有导入。").arg(result.skippedPictures), this);
}

void TfrmResFJDocEdit::cmdPrintClick()
{
    TfrmPreviewDoc *preview = CreatePreviewDoc();
    {
        WaitCursor wait;   // a long document takes a while to lay out and preview
        preview->RVPrint1.AssignSource(*document());
        if (preview->RVPrint1.FormatPages() <= 0)
            return;
        preview->attachPrint();
        preview->Button1Click();
    }
    preview->exec();
}

void TfrmResFJDocEdit::cmdSaveClick()
{
    if (EditPath->text().isEmpty()) {
        dlg::information(QStringLiteral("请输入附件名称。"), this);
        EditPath->setFocus();
        return;
    }
    QString why;
    const QString path = fjstore::pathOf(m_fileName);
    if (path.isEmpty() || !document()->save(path, &why)) {
        dlg::error(QStringLiteral("存储数据发生错误！\n") + why, this);
        return;
    }
    document()->setModified(false);
    m_cancelled = false;
    if (!document()->leftOutPictures().isEmpty())
        dlg::information(QStringLiteral("以下图片无法读取，没有存入文件：\n")
                             + document()->leftOutPictures().join(QLatin1Char('\n')),
                         this);
    accept();
}
