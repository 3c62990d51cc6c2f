// What panes keep while they are taken down: a side panel closed and opened
// again, or the editor left for the home screen and back, finds its scroll
// position, list selection and open sections as they were.
#include <QListWidget>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "views/ViewState.h"
#include "views/window/ContentView.h"

#include "ShellFixture.h"

namespace brim::views {
namespace {

using shelltest::settle;

// A side panel as the coming ones are made: a long list and a section
// header, bound to the store when the panel is built.
struct PanelWidgets {
    QListWidget* list = nullptr;
    QToolButton* section = nullptr;
};

QWidget* makePanel(QWidget* parent, PanelWidgets& made) {
    auto* panel = new QWidget(parent);
    auto* column = new QVBoxLayout(panel);
    made.section = new QToolButton(panel);
    made.section->setCheckable(true);
    column->addWidget(made.section);
    made.list = new QListWidget(panel);
    for (int i = 0; i < 200; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("Row %1").arg(i), made.list);
        item->setData(Qt::UserRole, QStringLiteral("id-%1").arg(i));
    }
    column->addWidget(made.list, 1);
    ViewStateStore* store = ViewStateStore::of(parent);
    EXPECT_NE(store, nullptr);
    if (store) {
        store->keepScroll(made.list, "test.list");
        store->keepSelection(made.list, "test.list.selection", Qt::UserRole);
        store->keepChecked(made.section, "test.section.open");
    }
    return panel;
}

std::vector<QString> selectedIDs(QListWidget* list) {
    std::vector<QString> ids;
    for (auto* item : list->selectedItems()) ids.push_back(item->data(Qt::UserRole).toString());
    return ids;
}

class ViewStateTest : public shelltest::ShellTest {
protected:
    PanelWidgets made;
    ContentView view{editor, &library, nullptr};

    ViewStateTest() {
        view.setPaneFactory(Pane::inspector, [this](QWidget* parent) { return makePanel(parent, made); });
        view.resize(1300, 800);
        view.show();
    }
    void open(const std::string& project) {
        editor.currentProjectURL.set(models::Url::fromFilePath("/library/" + project + "/" + project + ".brimloft"));
        editor.onHome.set(false);
        view.refresh();
        settle();
    }
};

TEST_F(ViewStateTest, APanelClosedOrLeftFindsItsStateAgain) {
    open("A");
    view.setRightPanel(RightPanel::inspector);
    settle();
    ASSERT_NE(made.list, nullptr);
    made.list->verticalScrollBar()->setValue(120);
    made.list->item(42)->setSelected(true);
    made.section->click();
    ASSERT_EQ(made.list->verticalScrollBar()->value(), 120);

    const auto expectKept = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_NE(made.list, nullptr);
        EXPECT_EQ(made.list->verticalScrollBar()->value(), 120);
        EXPECT_EQ(selectedIDs(made.list), std::vector<QString>{"id-42"});
        EXPECT_TRUE(made.section->isChecked());
    };
    view.setRightPanel(RightPanel::none);
    made = {};
    view.setRightPanel(RightPanel::inspector);
    settle();
    expectKept("the panel closed and opened");

    editor.goHome();
    view.refresh();
    made = {};
    open("A");
    expectKept("home and back");

    // Another project starts from the top with nothing selected; an open
    // section stays open (it is the window's, not the project's).
    open("B");
    made = {};
    view.setRightPanel(RightPanel::none);
    view.setRightPanel(RightPanel::inspector);
    settle();
    ASSERT_NE(made.list, nullptr);
    EXPECT_EQ(made.list->verticalScrollBar()->value(), 0);
    EXPECT_TRUE(selectedIDs(made.list).empty());
    EXPECT_TRUE(made.section->isChecked());

    editor.goHome();
    view.refresh();
    made = {};
    open("A");
    expectKept("the first project again");
}

// A position the content cannot hold yet is applied as rows arrive, unless
// the user scrolls first; a selection whose rows arrive later is made then.
TEST(ViewStateStore, WaitsForTheContentItsStateNeeds) {
    QWidget window;
    auto* store = new ViewStateStore(&window);
    store->setNumber("list.y", 150);  // rows: the list scrolls by item
    store->setStrings("list.selection", {"id-150"});

    auto* list = new QListWidget(&window);
    list->resize(200, 200);
    window.show();
    EXPECT_EQ(ViewStateStore::of(list), store);
    store->keepScroll(list, "list");
    store->keepSelection(list, "list.selection", Qt::UserRole);
    for (int i = 0; i < 200; ++i) {
        auto* item = new QListWidgetItem(QStringLiteral("Row %1").arg(i), list);
        item->setData(Qt::UserRole, QStringLiteral("id-%1").arg(i));
    }
    settle();
    EXPECT_EQ(list->verticalScrollBar()->value(), 150);
    EXPECT_EQ(selectedIDs(list), std::vector<QString>{"id-150"});

    // The user's own choices are kept from then on.
    list->verticalScrollBar()->triggerAction(QAbstractSlider::SliderToMinimum);
    list->clearSelection();
    list->item(3)->setSelected(true);
    EXPECT_EQ(store->number("list.y"), 0.0);
    EXPECT_EQ(store->strings("list.selection"), std::vector<std::string>{"id-3"});

    // Values of one scope are not those of the other; unknown keys and
    // other types read as nothing.
    store->setFlag("open", true, ViewStateStore::Scope::window);
    EXPECT_EQ(store->flag("open"), std::nullopt);
    EXPECT_EQ(store->flag("open", ViewStateStore::Scope::window), true);
    EXPECT_EQ(store->number("open", ViewStateStore::Scope::window), std::nullopt);
    store->setProject("other");
    EXPECT_EQ(store->number("list.y"), std::nullopt);
}

}  // namespace
}  // namespace brim::views
