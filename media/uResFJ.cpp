/*
 * Implements the dialog that edits one picture attachment. EditResFJ builds a TfrmResFJ, calls
 * ReadyData to load the name and the stored picture, runs the dialog modally, and then copies the
 * name and store file name back to the caller whatever the outcome. The preview is a fixed 480x360
 * panel: showPicture loads a picture, FitPicture works out where it goes, and ResetImgSize places
 * the label there. m_sourcePath holds the picture to be stored, which is either the existing store
 * file after a good load or the file picked in choosePicture. cmdSaveClick copies it to the store
 * path unless it already is that path, and only then clears m_cancelled.
 */
#include "uResFJ.h"

#include "DateTime.h"
#include "Dialogs.h"
#include "FJStore.h"
#include "JpegImage.h"
#include "uPub.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
const char *const kNotAPicture = "选定的文件可能不是完整的图片文件，不能打开查看！";
constexpr int kPanelWidth = 480;
constexpr int kPanelHeight = 360;
// Used as the maximum length of the name editor, so a typed name always fits that column.
constexpr int kNameWidth = 255;   // TGGPFJ.FJName
}

QRect FitPicture(const QSize &panel, const QSize &picture)
{
    // A picture with no area gets an empty rect instead of a scaled placement.
    if (picture.width() <= 0 || picture.height() <= 0)
        return {};
    const double W = panel.width(), H = panel.height();
    const double w = picture.width(), h = picture.height();
    // Each factor stays 1 unless that side is larger than the panel, so a picture is never
    // enlarged. The smaller factor scales both sides and keeps the aspect ratio. Example: a
    // 960x540 picture in a 480x360 panel gives fx 0.5 and fy 0.667, so the factor is 0.5, the size
    // is 480x270, and the picture is placed at (0, 45).
    const double fx = w > W ? W / w : 1.0;
    const double fy = h > H ? H / h : 1.0;
    const double factor = std::min(fx, fy);
    const int width = static_cast<int>(std::lround(factor * w));
    const int height = static_cast<int>(std::lround(factor * h));
    // Integer division centres the picture, and an odd leftover pixel goes to the right or bottom.
    // For example, a width of 301 in a 480 panel starts at x 89.
    return {(panel.width() - width) / 2, (panel.height() - height) / 2, width, height};
}

QString ProposedAttachmentName(const QString &chosenPath)
{
    const QString name = QFileInfo(chosenPath).fileName();
    // The name is cut at the first dot, so "a.b.jpg" gives "a". A name that starts with a dot,
    // such as ".jpg", gives an empty string.
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

bool EditResFJ(int ID, QString &FJName, QString &FileName)
{
    TfrmResFJ frm;
    // On failure the caller's strings are left untouched.
    if (!frm.ReadyData(ID, FJName, FileName))
        return false;
    frm.exec();
    // The values are copied back even after a cancel; only the return value tells whether the user
    // confirmed.
    FJName = frm.attachmentName();
    FileName = frm.fileName();
    return !frm.cancelled();
}

TfrmResFJ::TfrmResFJ(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("新增/修改广告牌附件"));

    EditPath = new QLineEdit(this);
    EditPath->setMaxLength(kNameWidth);
    // The filter lets a double-click in the name field open the picture chooser (see eventFilter).
    EditPath->installEventFilter(this);
    SpeedButton2 = new QToolButton(this);
    SpeedButton2->setText(QStringLiteral("..."));
    SpeedButton2->setToolTip(QStringLiteral("选择资源附件图片"));
    connect(SpeedButton2, &QToolButton::clicked, this, &TfrmResFJ::choosePicture);

    PanelPIC = new QFrame(this);
    PanelPIC->setFrameShape(QFrame::StyledPanel);
    PanelPIC->setFrameShadow(QFrame::Sunken);
    PanelPIC->setFixedSize(kPanelWidth, kPanelHeight);
    Image1 = new QLabel(PanelPIC);
    // The label stretches its pixmap to the geometry that ResetImgSize gives it.
    Image1->setScaledContents(true);
    // The label stays hidden until showPicture succeeds, so a missing or unreadable picture leaves
    // the panel empty.
    Image1->hide();

    cmdSave = new QPushButton(QStringLiteral("确认(&E)"), this);
    cmdCancel = new QPushButton(QStringLiteral("取消(&X)"), this);
    cmdSave->setDefault(true);
    connect(cmdSave, &QPushButton::clicked, this, &TfrmResFJ::cmdSaveClick);
    connect(cmdCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("附件名称"), this), 0, 0);
    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(EditPath, 1);
    nameRow->addWidget(SpeedButton2);
    fields->addLayout(nameRow, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("附件图片"), this), 1, 0, Qt::AlignTop);
    fields->addWidget(PanelPIC, 1, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cmdSave);
    buttons->addWidget(cmdCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    // The dialog's size follows the layout's size hint and cannot be changed by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString TfrmResFJ::storePath() const
{
    // An empty result means the name must not be opened, and ReadyData stops on it.
    return fjstore::pathOf(m_fileName);
}

QString TfrmResFJ::attachmentName() const
{
    return EditPath->text();
}

bool TfrmResFJ::ReadyData(int ID, const QString &FJName, const QString &FileName)
{
    m_id = ID;
    // The dialog counts as cancelled until cmdSaveClick clears the flag, whichever way it is
    // closed.
    m_cancelled = true;
    // With no source, Save refuses until a picture has been loaded or chosen.
    m_sourcePath.clear();
    EditPath->setText(FJName);

    // A new attachment (negative ID and no file name) gets a fresh store name built from the clock
    // and the picture extension. Nothing is loaded, so the user has to choose a picture. A
    // negative ID with a file name takes the path below.
    if (ID < 0 && FileName.isEmpty()) {
        m_fileName = fjstore::newFileName(Clock::now(), QString::fromLatin1(fjstore::kPictureExt));
        return true;
    }

    m_fileName = FileName;
    const QString path = storePath();
    if (path.isEmpty()) {
        // A name read from the database that points outside the store is never opened.
        dlg::error(QStringLiteral("附件文件名无效，不能打开：") + FileName, this);
        return false;
    }
    // A missing or damaged picture opens with an empty preview, so that the user can
    // choose a new picture to replace it.
    if (!QFileInfo::exists(path)) {
        dlg::warning(QStringLiteral("附件图片文件不存在，请选择新的图片替换。"), this);
        return true;
    }
    QString error;
    // A damaged picture still returns true. m_sourcePath stays empty, so Save asks for a new
    // picture.
    if (!showPicture(path, &error)) {
        dlg::errorWithReason(QStringLiteral("附件图片已损坏，不能显示，请选择新的图片替换。"), error, this);
        return true;
    }
    // The store file is its own source, so cmdSaveClick finds them equal and skips the copy.
    m_sourcePath = path;
    return true;
}

bool TfrmResFJ::showPicture(const QString &path, QString *error)
{
    // A null image counts as failure. The preview, m_pictureSize and the label stay as they were.
    const QImage image = jpeg::loadPicture(path, error);
    if (image.isNull())
        return false;
    // The size is kept so that ResetImgSize can compute the placement again.
    m_pictureSize = image.size();
    // Pictures larger than the panel are shown scaled down; keep only what is shown.
    const QRect place = FitPicture(PanelPIC->contentsRect().size(), m_pictureSize);
    // The picture is scaled once here with smoothing, so the label draws it at its own size.
    // IgnoreAspectRatio has no effect on shape because place already keeps the ratio, up to
    // rounding.
    Image1->setPixmap(QPixmap::fromImage(
        place.size() == image.size() ? image
                                     : image.scaled(place.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    ResetImgSize();
    Image1->show();
    return true;
}

void TfrmResFJ::ResetImgSize()
{
    const QRect inner = PanelPIC->contentsRect();
    const QRect place = FitPicture(inner.size(), m_pictureSize);
    // FitPicture works inside the contents rect, so its result is shifted by the frame's inner
    // top-left.
    Image1->setGeometry(place.translated(inner.topLeft()));
}

void TfrmResFJ::choosePicture()
{
    const QString chosen = dlg::openFile(
        QStringLiteral("选择资源附件图片"), QString(),
        QStringLiteral("All (*.jpg *.jpeg);;JPEG Image File (*.jpg);;JPEG Image File (*.jpeg)"), this);
    // An empty path means the chooser was cancelled, and nothing changes.
    if (chosen.isEmpty())
        return;
    // On failure, the previous preview, source and name all remain.
    if (!showPicture(chosen)) {
        dlg::warning(QString::fromUtf8(kNotAPicture), this);
        return;
    }
    // The absolute path is what cmdSaveClick compares with storePath to decide whether a copy is
    // needed.
    m_sourcePath = QFileInfo(chosen).absoluteFilePath();
    // Choosing a picture replaces any name already typed.
    EditPath->setText(ProposedAttachmentName(chosen));
}

void TfrmResFJ::cmdSaveClick()
{
    // The picture is checked before the name, so the name message only appears once a picture
    // exists.
    if (m_sourcePath.isEmpty()) {
        dlg::information(QStringLiteral("请选择附件图片！"), this);
        return;
    }
    if (EditPath->text().isEmpty()) {
        dlg::information(QStringLiteral("请输入附件名称。"), this);
        EditPath->setFocus();
        return;
    }
    // If the copy fails, FileCopyError keeps the dialog open with m_cancelled still true.
    if (m_sourcePath != storePath()) {
        try {
            CopyFileTo(m_sourcePath, storePath());
        } catch (const FileCopyError &) {
            dlg::error(QStringLiteral("从您选择的位置复制文件发生错误！"), this);
            return;
        }
    }
    m_cancelled = false;
    accept();
}

bool TfrmResFJ::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the double-click, so the line edit does not also select a word.
    if (watched == EditPath && event->type() == QEvent::MouseButtonDblClick) {
        choosePicture();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfrmResFJ::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on its own screen after the base class has shown it. screen() can be
    // null, and then the position is left alone.
    if (QScreen *s = screen())
        move(s->availableGeometry().center() - rect().center());
}
