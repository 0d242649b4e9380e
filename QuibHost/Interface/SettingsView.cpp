/*
 * A settings window with a list of targets on the left and a detail pane on the right, both drawn
 * from the model that `actions_->model(selection_, current_)` returns. The list is never edited in
 * place. Drags, adds and removals go to `actions_`, and the view is rebuilt by `present` whenever
 * the store's targets or unresolved IDs change. Clicks update `selection_` and `current_`. The
 * detail pane then switches between a placeholder, a plain name label and a `TargetEditor` that is
 * made once and rebound. The flags `filling_` and `moving_` keep the view's own rebuilds from
 * looping back as user changes.
 */
#include "QuibHost/Interface/SettingsView.hpp"

#include <QDropEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

#include "QuibHost/Interface/QtAppChooser.hpp"
#include "QuibHost/Interface/SymbolTable.hpp"

namespace quib {
namespace {

using Texts = SettingsViewModel::Texts;

// Per-row item data: `idRole` carries the target's id, read back in `selectionChanged`;
// `warningRole` is set only on unresolved rows.
constexpr int idRole = Qt::UserRole;
constexpr int warningRole = Qt::UserRole + 1;  // the warning's hover help, or nothing
// The warning is a 14-pixel square set 6 pixels in from the visible right edge, and the name stops
// a further 6 pixels before it.
constexpr int warningSize = 14;
constexpr int warningMargin = 6;

// Converts by explicit length, so the view need not be null-terminated.
QString text(std::string_view value) { return QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())); }

// The symbol's shape in one colour.
QPixmap tinted(const QIcon& icon, int size, QColor colour) {
    QPixmap pixmap = icon.pixmap(size, size);
    if (pixmap.isNull()) return pixmap;
    QPainter painter(&pixmap);
    // `SourceIn` keeps the icon's alpha and takes the fill's colour, so transparent pixels stay
    // transparent; a null pixmap is returned unpainted.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), colour);
    return pixmap;
}

// Draws a row as the style does, its name cut short with an ellipsis where it would not fit,
// plus the orange warning at the list's visible right edge, whose hover help is its own.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(QAbstractItemView* view, QPixmap warning)
        : QStyledItemDelegate(view), view_(view), warning_(std::move(warning)) {}

    // The row as far as the list shows it.
    QRect visible(const QRect& row) const {
        QRect shown = row;
        // A row's rect can reach past the viewport; for example, a row ending at x=400 in a
        // 300-wide viewport is cut to end at 299.
        shown.setRight(std::min(row.right(), view_->viewport()->width() - 1));
        return shown;
    }

    QRect warningRect(const QRect& row) const {
        const QRect shown = visible(row);
        // With the visible right edge at 299, the box spans x 280 to 293, leaving 6 pixels to the
        // edge; vertically it is centred on the row, shifted one pixel down.
        return QRect(shown.right() - warningMargin - warningSize + 1, shown.center().y() - warningSize / 2 + 1,
                     warningSize, warningSize);
    }

    // Every symbol is drawn in the same box, whatever sizes its icon comes in, so that every name
    // starts at the same place and a selected row is as tall as the others.
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        // The list's icon size is set from the style's list-view icon metric in `TargetList`, so
        // all rows share that box.
        option->decorationSize = view_->iconSize();
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem narrowed = option;
        narrowed.rect = visible(option.rect);
        narrowed.textElideMode = Qt::ElideRight;
        // Only warned rows give up the space, e.g. the name ends at x=274 when the warning starts
        // at 280.
        if (!index.data(warningRole).isNull()) narrowed.rect.setRight(warningRect(option.rect).left() - warningMargin);
        QStyledItemDelegate::paint(painter, narrowed, index);
        // Drawn after the base paint so it lies over the row background.
        if (!index.data(warningRole).isNull()) painter->drawPixmap(warningRect(option.rect), warning_);
    }

    // No row is wider than the list, so the list never scrolls sideways.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        // Measured as an unselected, unfocused row so selection never changes a row's height.
        plain.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus);
        QSize size = QStyledItemDelegate::sizeHint(plain, index);
        // At least 1, so a viewport not yet laid out (width 0) gives no zero-width hint.
        size.setWidth(std::min(size.width(), std::max(1, view_->viewport()->width())));
        return size;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        const QVariant help = index.data(warningRole);
        // A tooltip anywhere but the warning box hides any shown tooltip and still counts as
        // handled, so rows show no other hover text; non-tooltip help events return false.
        if (event->type() != QEvent::ToolTip || help.isNull() || !warningRect(option.rect).contains(event->pos())) {
            QToolTip::hideText();
            return event->type() == QEvent::ToolTip;
        }
        QToolTip::showText(event->globalPos(), help.toString(), view);
        return true;
    }

private:
    QAbstractItemView* view_;
    QPixmap warning_;
};

QToolButton* barButton(std::string_view symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    // The icon is looked up in the button's own style; the accessible name is the symbol string as
    // given.
    button->setIcon(SymbolTable::icon(symbol, *button->style()));
    button->setAutoRaise(true);  // borderless
    button->setAccessibleName(text(symbol));
    return button;
}

}  // namespace

SettingsView::TargetList::TargetList(QWidget* parent) : QListWidget(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);
    setResizeMode(QListView::Adjust);
    // Several rows can be selected and dragged together; `InternalMove` keeps drags inside this
    // list.
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setFrameShape(QFrame::NoFrame);
    const int icon = style()->pixelMetric(QStyle::PM_ListViewIconSize, nullptr, this);
    setIconSize(QSize(icon, icon));
}

// The drop changes nothing here: the rows are redrawn from the store once the move is stored.
// The drag is answered as ignored, so the view takes none of its rows away afterwards.
void SettingsView::TargetList::dropEvent(QDropEvent* event) {
    // Drops from any other widget are refused.
    if (event->source() != this) return event->ignore();
    // A set, so the row indices come sorted and without duplicates.
    std::set<std::size_t> sources;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        sources.insert(static_cast<std::size_t>(index.row()));
    const QPoint at = event->position().toPoint();
    const QModelIndex over = indexAt(at);
    // An insertion index between rows: empty space below the rows gives `count()`. Over row 2, the
    // lower half gives 3 and the upper half gives 2.
    std::size_t destination = static_cast<std::size_t>(count());
    if (over.isValid()) {
        const QRect row = visualRect(over);
        destination = static_cast<std::size_t>(over.row() + (at.y() >= row.center().y() ? 1 : 0));
    }
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    // Nothing is reported when no handler is set or no row was selected.
    if (onDrop && !sources.empty()) onDrop(sources, destination);
}

SettingsView::SettingsView(std::shared_ptr<SettingsActions> actions, MenuStyle style, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), style_(std::move(style)) {
    // Closing the window deletes the view, and its subscriptions go with it.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(text(Texts::title));
    setFixedSize(windowWidth, windowHeight);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(makeList());
    splitter->addWidget(makeDetail());
    // The list starts 10 pixels wider than its minimum, and the detail pane takes the rest of the
    // fixed width.
    splitter->setSizes({leftMinimum + 10, windowWidth - leftMinimum - 10});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    // Last, because `present` needs the list, the buttons, the count and the detail pane built
    // above.
    watchStore();
}

SettingsView::~SettingsView() = default;

QWidget* SettingsView::makeList() {
    auto* pane = new QWidget(this);
    pane->setMinimumWidth(leftMinimum);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    list_ = new TargetList(pane);
    const QIcon warning = SymbolTable::icon(Texts::warningSymbol, *style());
    // The warning pixmap is tinted orange once here and shared by every row.
    list_->setItemDelegate(new RowDelegate(list_, tinted(warning, warningSize, style_.colour(Tone::orange))));
    list_->onDrop = [this](const std::set<std::size_t>& sources, std::size_t destination) {
        moved(sources, destination);
    };
    // A move through the list's own model (a drop the list carried out itself) is a drag too.
    connect(list_->model(), &QAbstractItemModel::rowsMoved, this,
            [this](const QModelIndex&, int first, int last, const QModelIndex&, int destination) {
                // Moves caused by `fillList` rebuilding the list are not user drags.
                if (filling_) return;
                std::set<std::size_t> sources;
                for (int row = first; row <= last; ++row) sources.insert(static_cast<std::size_t>(row));
                moved(sources, static_cast<std::size_t>(destination));
            });
    // Both signals are needed, because the current item can change without the selection changing.
    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { selectionChanged(); });
    connect(list_, &QListWidget::currentItemChanged, this, [this] { selectionChanged(); });
    auto* divider = new QFrame(pane);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(list_, 1);
    column->addWidget(divider);
    column->addWidget(makeBar());
    return pane;
}

QWidget* SettingsView::makeBar() {
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(4);
    add_ = barButton(Texts::addSymbol, bar);
    remove_ = barButton(Texts::removeSymbol, bar);
    connect(add_, &QToolButton::clicked, this, [this] { add(); });
    connect(remove_, &QToolButton::clicked, this, [this] { removeSelected(); });
    count_ = new QLabel(bar);
    // The count comes from the model and is shown literally.
    count_->setTextFormat(Qt::PlainText);
    count_->setFont(style_.font(TextStyle::caption2));
    QPalette palette = count_->palette();
    palette.setColor(QPalette::WindowText, style_.colour(Tone::secondary));
    count_->setPalette(palette);
    row->addWidget(add_);
    row->addWidget(remove_);
    row->addStretch(1);
    row->addWidget(count_);
    return bar;
}

// The placeholder: the symbol, the title and the description, centred.
QWidget* SettingsView::makeDetail() {
    // Pages are the placeholder, the name label and, once made, the target editor.
    detail_ = new QStackedWidget(this);
    detail_->setMinimumWidth(rightMinimum);
    placeholder_ = new QWidget(detail_);
    auto* column = new QVBoxLayout(placeholder_);
    column->setSpacing(6);
    auto* symbol = new QLabel(placeholder_);
    symbol->setPixmap(
        tinted(SymbolTable::icon(Texts::placeholderSymbol, *style()), 40, style_.colour(Tone::secondary)));
    auto* title = new QLabel(text(Texts::placeholderTitle), placeholder_);
    QFont bold = style_.font(TextStyle::title3);
    bold.setBold(true);
    title->setFont(bold);
    auto* description = new QLabel(text(Texts::placeholderDescription), placeholder_);
    QPalette secondary = description->palette();
    secondary.setColor(QPalette::WindowText, style_.colour(Tone::secondary));
    description->setPalette(secondary);
    column->addStretch(1);
    for (QLabel* label : {symbol, title, description}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        column->addWidget(label);
    }
    column->addStretch(1);
    // Shown with the selected name when `editing` has no `main`.
    editor_ = new QLabel(detail_);
    editor_->setTextFormat(Qt::PlainText);
    editor_->setAlignment(Qt::AlignCenter);
    detail_->addWidget(placeholder_);
    detail_->addWidget(editor_);
    return detail_;
}

// Every change of the saved list or of the unresolved marks redraws the window.
void SettingsView::watchStore() {
    auto& store = actions_->store();
    const auto changed = [this](const auto&) {
        // `moving_` is true only inside `moved`, so a store change fired during a drag is redrawn
        // from the event loop instead of immediately.
        if (moving_) presentLater();
        else present();
    };
    // `skipCurrent` skips the present value, so the single `present()` below draws the initial
    // state.
    subscriptions_.push_back(store.targets().subscribe(changed, {.skipCurrent = true}));
    subscriptions_.push_back(store.unresolvedTargetIDs().subscribe(changed, {.skipCurrent = true}));
    present();
}

// Whichever page is showing.
QWidget* SettingsView::detail() const { return detail_->currentWidget(); }

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    actions_->appear();
}

void SettingsView::select(const std::vector<std::string>& ids) {
    selection_ = std::set<std::string>(ids.begin(), ids.end());
    // The first id becomes the current one; an empty list clears both selection and current.
    current_ = ids.empty() ? std::nullopt : std::optional<std::string>(ids.front());
    present();
}

void SettingsView::present() {
    // Recomputed from the stored selection, which `fillList` also reuses to restore the current
    // row.
    model_ = actions_->model(selection_, current_);
    fillList();
    add_->setEnabled(model_.canAdd);
    remove_->setEnabled(model_.canRemove);
    count_->setText(QString::fromStdString(model_.count));
    presentDetail();
}

void SettingsView::presentDetail() {
    const auto& selected = model_.selectedTarget;
    // No selected target means the placeholder.
    if (!selected) return detail_->setCurrentWidget(placeholder_);
    const auto& editing = actions_->editing();
    if (!editing.main) {
        editor_->setText(QString::fromStdString(selected->name));
        return detail_->setCurrentWidget(editor_);
    }
    // Built on every call, but used only when the editor is created or its target changed.
    TargetBinding binding(editing.store, *selected);
    // The editor is created lazily on the first selection with a main editor; the chooser is given
    // this window and the editing apps and icon renderer.
    if (!targetEditor_) {
        auto config = editing;
        config.chooser = std::make_shared<QtAppChooser>(
            this, QtAppChooser::Config{.apps = editing.apps, .renderer = editing.iconRenderer});
        targetEditor_ =
            new TargetEditor(TargetEditorActions::create(std::move(config), std::move(binding)), style_, detail_);
        detail_->addWidget(targetEditor_);
    } else if (targetEditor_->actions().targetID() != selected->id) {
        targetEditor_->actions().setBinding(std::move(binding));
    }
    detail_->setCurrentWidget(targetEditor_);
}

// After the list's own signal is done with its rows.
void SettingsView::presentLater() {
    // Queued, so `present` runs from the event loop after the current call stack has returned.
    QMetaObject::invokeMethod(
        this, [this] { present(); }, Qt::QueuedConnection);
}

void SettingsView::fillList() {
    // While true, the selection, current-item and move signals raised by `clear` and the new items
    // are ignored, so `selection_` and `current_` survive the rebuild.
    filling_ = true;
    list_->clear();
    for (const auto& row : model_.rows) {
        auto* item =
            new QListWidgetItem(SymbolTable::icon(row.symbol, *style()), QString::fromStdString(row.name), list_);
        item->setData(idRole, QString::fromStdString(row.id));
        if (row.unresolved) item->setData(warningRole, text(Texts::warningHelp));
        item->setSelected(row.selected);
        // `NoUpdate` moves the current item without touching the selection just restored from the
        // model.
        if (current_ && row.id == *current_) list_->setCurrentItem(item, QItemSelectionModel::NoUpdate);
    }
    filling_ = false;
}

void SettingsView::selectionChanged() {
    if (filling_) return;
    // Rebuilt from each selected item's `idRole`, not kept incrementally.
    selection_.clear();
    for (const QListWidgetItem* item : list_->selectedItems())
        selection_.insert(item->data(idRole).toString().toStdString());
    const QListWidgetItem* current = list_->currentItem();
    current_ = current ? std::optional<std::string>(current->data(idRole).toString().toStdString()) : std::nullopt;
    // Only the remove button and the detail pane are refreshed; the list is not rebuilt in the
    // middle of the user's click.
    model_ = actions_->model(selection_, current_);
    remove_->setEnabled(model_.canRemove);
    presentDetail();
}

void SettingsView::moved(const std::set<std::size_t>& sources, std::size_t destination) {
    // The store's change redraws the list, which must wait until the list's own signal is done.
    moving_ = true;
    // Any store notification raised synchronously inside this call sees `moving_` set and is
    // queued.
    actions_->move(sources, destination);
    moving_ = false;
}

void SettingsView::add() {
    const auto id = actions_->add();
    // No id means nothing was added, and the selection is left alone.
    if (!id) return;
    // The new target becomes the sole selected and current row.
    select({*id});
}

void SettingsView::removeSelected() {
    // Copied first, because the selection is cleared before the removal and the redraw is asked
    // for with nothing selected.
    const auto ids = selection_;
    selection_.clear();
    current_.reset();
    actions_->remove(ids);
    present();
}

}  // namespace quib
