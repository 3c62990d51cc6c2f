// GoogleTest main for the look tests: an offscreen QApplication with the
// application's own style installed, as the editor runs.
#include <QApplication>
#include <gtest/gtest.h>

#include "views/Style.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    brim::views::Style::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
