// The editing control of the document attachment editor: draws the document's
// background picture once from the top-left corner and marks page breaks; draws the
// document's pictures from copies decoded once at the size they are shown; copies RTF
// to the clipboard besides Qt's own formats and pastes RTF with its pictures.
#pragma once

#include <QTextEdit>

class RichDocument;
class ShownPictures;

class TRichViewEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichViewEdit(QWidget *parent = nullptr);
    RichDocument *richDocument() const { return m_doc; }
    // Shows another document in place of this one; takes it over.
    void replaceDocument(RichDocument *doc);
    // How many times a picture of the document has been decoded for the screen.
    int pictureDecodes() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    QMimeData *createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    void keepPageBreakOnOneParagraph();
    void watchChanges(RichDocument *doc);
    void relayOutFrameStartingAt(int position);

    RichDocument *m_doc;
    ShownPictures *m_pictures;
};
