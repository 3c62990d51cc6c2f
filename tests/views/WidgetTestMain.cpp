// GoogleTest main for the widget tests: an offscreen QApplication for the
// whole run.
#include <QApplication>
#include <gtest/gtest.h>

#include "views/Theme.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QApplication::setPalette(brim::views::Theme::darkPalette());
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
