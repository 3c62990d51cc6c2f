// The file panels as real dialogs, offscreen: the save panel settles the
// name with its suffix before it looks for a file to replace, and asks
// before replacing one; the open panels list what they should, where they
// should.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "export/ExportSettings.h"
#include "media/MediaLoader.h"
#include "support/TempDir.h"
#include "views/WidgetUserInterface.h"

#include "ShellFixture.h"

namespace brim::views {
namespace {

namespace fs = std::filesystem;
using shelltest::settle;

QPushButton* buttonTitled(QMessageBox* box, const QString& title) {
    for (auto* b : box->buttons())
        if (b->text() == title) return qobject_cast<QPushButton*>(b);
    return nullptr;
}

// Types into the name field as a user does (the field has the focus, so the
// panel follows the typing in its list too).
void type(FilePanelDialog& panel, const QString& text) {
    auto* edit = panel.findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    panel.activateWindow();
    edit->setFocus();
    settle();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    settle();
    ASSERT_EQ(edit->text(), text);
}

// Typing "film" over an existing "film.mp4" used to replace it without a
// word (the suffix was added after the panel had closed). With or without
// the suffix typed, the panel asks; Return keeps the old file and the panel
// open; only "Replace" gives the file.
TEST(SavePanel, AsksBeforeReplacingWithOrWithoutTheSuffixTyped) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "film.mp4", "the old film");
    platform::FilePanel spec = exporting::savePanel("film");
    for (const char* typed : {"film", "film.mp4"}) {
        SCOPED_TRACE(typed);
        FilePanelDialog panel(spec, FilePanelDialog::Mode::save, dir.path());
        panel.show();
        type(panel, typed);
        EXPECT_EQ(panel.target(), dir / "film.mp4");
        panel.accept();
        QMessageBox* question = panel.replaceQuestion();
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(), QString::fromUtf8("\u201Cfilm.mp4\u201D already exists. Do you want to replace it?"));
        ASSERT_NE(question->defaultButton(), nullptr);
        EXPECT_EQ(question->defaultButton()->text(), "Cancel");
        QTest::keyClick(question, Qt::Key_Return);
        settle();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_NE(panel.result(), QDialog::Accepted);
        EXPECT_TRUE(panel.chosen().empty());

        panel.accept();  // asked again
        ASSERT_NE(panel.replaceQuestion(), nullptr);
        buttonTitled(panel.replaceQuestion(), "Replace")->click();
        settle();
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.chosen(), std::vector<fs::path>{dir / "film.mp4"});
    }
    EXPECT_EQ(brim::testing::readFile(dir / "film.mp4"), "the old film");  // the panel itself writes nothing
}

TEST(SavePanel, ANewNameIsTakenAtOnceWithItsSuffix) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "film.mp4", "x");
    const std::vector<std::pair<QString, fs::path>> cases = {
        {"fresh", dir / "fresh.mp4"},
        {"film.v2", dir / "film.v2.mp4"},  // not "film.v2", which nothing would ask about later
        {"film.mov", dir / "film.mov.mp4"},
    };
    for (const auto& [typed, settled] : cases) {
        SCOPED_TRACE(typed.toStdString());
        FilePanelDialog panel(exporting::savePanel("film"), FilePanelDialog::Mode::save, dir.path());
        panel.show();
        type(panel, typed);
        panel.accept();
        EXPECT_EQ(panel.replaceQuestion(), nullptr);
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.chosen(), std::vector<fs::path>{settled});
    }
}

// Qt's own themed panel (never the desktop's), MPEG-4 with ".mp4" added,
// opening in the folder given with the project's name filled in.
TEST(SavePanel, IsTheApplicationsOwnPanelWithItsFilterAndSuffix) {
    brim::testing::TempDir dir;
    FilePanelDialog panel(exporting::savePanel("Trip"), FilePanelDialog::Mode::save, dir.path());
    EXPECT_TRUE(panel.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(panel.defaultSuffix(), "mp4");
    EXPECT_EQ(panel.nameFilters(), QStringList{"MPEG-4 movie (*.mp4 *.MP4)"});
    EXPECT_EQ(fs::path(panel.directory().absolutePath().toStdString()), dir.path());
    EXPECT_EQ(panel.findChild<QLineEdit*>("fileNameEdit")->text(), "Trip.mp4");
}

// The import panel: several files, every kind the loader reads in both
// letter cases, in the folder given.
TEST(OpenPanel, ChoosesSeveralMediaFiles) {
    brim::testing::TempDir dir;
    brim::testing::writeFile(dir / "IMG_0001.MOV", "m");
    brim::testing::writeFile(dir / "b.png", "p");
    FilePanelDialog panel(media::MediaLoader::importPanel(), FilePanelDialog::Mode::openMany, dir.path());
    EXPECT_TRUE(panel.testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_EQ(panel.fileMode(), QFileDialog::ExistingFiles);
    const QString all = panel.nameFilters().first();
    for (const char* pattern : {"*.mov", "*.MOV", "*.mp4", "*.wav", "*.png", "*.HEIC"})
        EXPECT_TRUE(all.contains(QString::fromLatin1(pattern) + ' ') || all.contains(QString::fromLatin1(pattern) + ')'))
            << pattern;
    panel.show();
    type(panel, "\"IMG_0001.MOV\" \"b.png\"");
    panel.accept();
    EXPECT_EQ(panel.result(), QDialog::Accepted);
    EXPECT_EQ(panel.chosen(), (std::vector<fs::path>{dir / "IMG_0001.MOV", dir / "b.png"}));
}

TEST(NameFilter, ListsBothLetterCasesOnce) {
    EXPECT_EQ(nameFilter({"BrimLoft project", {"brimloft"}}), "BrimLoft project (*.brimloft *.BRIMLOFT)");
    EXPECT_EQ(nameFilter({"Pictures", {"png", "PNG", "3g2"}}), "Pictures (*.png *.PNG *.3g2 *.3G2)");
}

// The window's panels: a save panel opens where the last file chosen under
// its key went, else in its own folder (the nearest that exists).
TEST(WidgetPanels, OpenWhereTheLastExportWent) {
    brim::testing::TempDir dir;
    fs::create_directories(dir / "Videos");
    fs::create_directories(dir / "Elsewhere");
    platform::FilePanel spec = exporting::savePanel("film");
    spec.folder = dir / "Videos" / "missing";
    WidgetUserInterface ui(nullptr);
    EXPECT_EQ(ui.startFolder(spec), dir / "Videos");

    QTimer::singleShot(0, [&] {
        auto* panel = dynamic_cast<FilePanelDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(fs::path(panel->directory().absolutePath().toStdString()), dir / "Videos");
        type(*panel, QString::fromStdString((dir / "Elsewhere" / "cut").string()));
        panel->accept();
    });
    EXPECT_EQ(ui.chooseFileToSave(spec), dir / "Elsewhere" / "cut.mp4");
    EXPECT_EQ(ui.startFolder(spec), dir / "Elsewhere");

    QTimer::singleShot(0, [] {
        if (auto* panel = QApplication::activeModalWidget()) panel->close();
    });
    EXPECT_EQ(ui.chooseFileToSave(spec), std::nullopt);  // cancelled
}

}  // namespace
}  // namespace brim::views
