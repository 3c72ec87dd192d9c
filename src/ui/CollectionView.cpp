#include "ui/CollectionView.hpp"

#include "models/AppModel.hpp"
#include "platform/DesktopAppearance.hpp"
#include "services/CharmAssetProvider.hpp"
#include "services/CharmCatalog.hpp"
#include "ui/ArtHang.hpp"
#include "ui/Brand.hpp"
#include "ui/CharmArtwork.hpp"
#include "ui/LiveCharm.hpp"
#include "ui/NewBadge.hpp"
#include "ui/PanelButton.hpp"
#include "ui/PlainText.hpp"
#include "ui/FocusRing.hpp"
#include "ui/PressableAccessible.hpp"
#include "ui/SpringMotion.hpp"
#include "ui/ViewServices.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace velmora {

namespace {

constexpr const char* hangHint = "Double-click to hang it on your desktop";

// Composing first makes a letter followed by a combining accent equal to the single accented
// character; folding then removes differences of case. Both sides of a comparison must go through
// this.
QString comparable(const QString& text)
{
    return text.normalized(QString::NormalizationForm_C).toCaseFolded();
}

bool isBoundary(QTextBoundaryFinder& finder, qsizetype at)
{
    finder.setPosition(at);
    return finder.isAtBoundary();
}

QFont nameFont()
{
    QFont font;
    font.setPixelSize(13);
    font.setWeight(QFont::DemiBold);
    return font;
}

// The origin on its rose capsule.
class OriginLabel final : public QLabel {
public:
    OriginLabel()
    {
        setTextFormat(Qt::PlainText);
        setContentsMargins(8, 4, 8, 4);
        QFont f = font();
        f.setPixelSize(11);
        f.setWeight(QFont::Medium);
        setFont(f);
        // Maximum keeps the label from growing beyond its size hint, so the capsule stays as wide
        // as the text and its margins.
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel opens its own, since a widget takes
            // only one active painter at a time.
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            QColor fill = Brand::rose();
            fill.setAlphaF(0.12f);
            const QRectF r = rect();
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
        }
        QLabel::paintEvent(event);
    }
};

// Two buttons in a row, each given an equal share; when a title would not fit its share the row gives the
// longer title the room it needs, and when the two do not fit side by side at all they stack.
class PairLayout final : public QLayout {
public:
    explicit PairLayout(int spacing)
    {
        setSpacing(spacing);
        setContentsMargins(0, 0, 0, 0);
    }
    ~PairLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int i) const override { return items_.value(i, nullptr); }
    QLayoutItem* takeAt(int i) override { return i >= 0 && i < items_.size() ? items_.takeAt(i) : nullptr; }
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize sizeHint() const override
    {
        int w = 0, h = 0;
        for (QLayoutItem* item : items_) {
            w += item->sizeHint().width();
            h = std::max(h, item->sizeHint().height());
        }
        return QSize(w + spacing() * std::max(0, count() - 1), h);
    }
    QSize minimumSize() const override
    {
        int w = 0;
        for (QLayoutItem* item : items_)
            w = std::max(w, item->minimumSize().width());
        return QSize(w, heightForWidth(w));
    }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        arrange(rect, true);
    }
    // True when the buttons stand one above the other at this width.
    bool stacks(int width) const { return sideBySide(width).isEmpty(); }
    // The widest each item gets over all it may show, so that the arrangement follows the width alone and
    // does not change with what the buttons say now.
    void setWidest(QList<int> widths)
    {
        if (widths == widest_)
            return;
        widest_ = std::move(widths);
        invalidate();
    }

private:
    // The two widths side by side, or nothing when they must stack.
    QList<int> sideBySide(int width) const
    {
        if (items_.size() != 2)
            return {};
        const int room = width - spacing();
        const int a = std::max(items_[0]->sizeHint().width(), widest_.value(0));
        const int b = std::max(items_[1]->sizeHint().width(), widest_.value(1));
        if (a <= room / 2 && b <= room / 2)
            return {room / 2, room - room / 2};
        if (a + b > room)
            return {};
        // The spare room is shared evenly beyond each one's own width.
        const int spare = (room - a - b) / 2;
        return {a + spare, room - a - spare};
    }
    int arrange(const QRect& rect, bool place) const
    {
        const QList<int> widths = sideBySide(rect.width());
        int y = rect.y();
        int x = rect.x();
        int rowHeight = 0;
        for (int i = 0; i < items_.size(); ++i) {
            QLayoutItem* item = items_[i];
            if (item->isEmpty())
                continue;
            const int h = item->sizeHint().height();
            if (widths.isEmpty()) {
                if (place)
                    item->setGeometry(QRect(rect.x(), y, rect.width(), h));
                y += h + spacing();
            } else {
                if (place)
                    item->setGeometry(QRect(x, y, widths.value(i), h));
                x += widths.value(i) + spacing();
                rowHeight = std::max(rowHeight, h);
            }
        }
        return widths.isEmpty() ? y - rect.y() - spacing() : rowHeight;
    }

    QList<QLayoutItem*> items_;
    QList<int> widest_;
};

} // namespace

// Finds `search` in `text` regardless of case, counting a hit only if it starts and ends between
// whole visible characters. A search for a woman emoji therefore does not match inside a family
// emoji that begins with it. An empty search matches everything.
bool textContains(const QString& text, const QString& search)
{
    if (search.isEmpty())
        return true;
    const QString hay = comparable(text);
    const QString needle = comparable(search);
    if (needle.isEmpty())
        return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, hay);
    // Moving on by one, not by the needle's length, also tries hits that overlap a rejected one.
    for (qsizetype at = hay.indexOf(needle); at >= 0; at = hay.indexOf(needle, at + 1)) {
        if (isBoundary(finder, at) && isBoundary(finder, at + needle.size()))
            return true;
    }
    return false;
}

// MARK: card

namespace {

// A card is an item of the grid's list: selected while it is the current one, focused while the grid has the
// focus too. Its press browses it.
class CardAccessible final : public PressableAccessible {
public:
    explicit CardAccessible(CharmCard* card)
        : PressableAccessible(
            card, [card] { card->click(); },
            [card](QAccessible::Text t) {
                // The hung card says so in its value, which screen readers read before the hint.
                if (t == QAccessible::Value)
                    return card->accessibleValue();
                if (t == QAccessible::Description)
                    return card->isHung() ? card->accessibleValue() + QStringLiteral(". ") + CharmCard::tr(hangHint)
                                          : CharmCard::tr(hangHint);
                if (t == QAccessible::Help)
                    return CharmCard::tr(hangHint);
                return QString();
            })
    {}

    CharmCard* card() const { return static_cast<CharmCard*>(widget()); }
    CardGrid* grid() const
    {
        for (QWidget* w = card()->parentWidget(); w; w = w->parentWidget())
            if (auto* g = qobject_cast<CardGrid*>(w))
                return g;
        return nullptr;
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override
    {
        QAccessible::State s = PressableAccessible::state();
        s.selectable = true;
        s.focusable = true;
        s.selected = card()->isCurrent();
        CardGrid* g = grid();
        s.focused = card()->isCurrent() && g && g->hasFocus();
        return s;
    }
    QAccessibleInterface* parent() const override
    {
        CardGrid* g = grid();
        return g ? QAccessible::queryAccessibleInterface(g) : PressableAccessible::parent();
    }
};

// The grid is a list of its cards (the ones in view: the rest are not built yet).
class GridAccessible final : public QAccessibleWidget {
public:
    explicit GridAccessible(CardGrid* grid) : QAccessibleWidget(grid, QAccessible::List) {}

    CardGrid* grid() const { return static_cast<CardGrid*>(widget()); }
    QList<CharmCard*> cards() const { return grid()->visibleCards(); }

    int childCount() const override { return int(cards().size()); }
    QAccessibleInterface* child(int index) const override
    {
        const QList<CharmCard*> all = cards();
        return index >= 0 && index < all.size() ? QAccessible::queryAccessibleInterface(all.at(index)) : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        return child ? int(cards().indexOf(qobject_cast<CharmCard*>(child->object()))) : -1;
    }
    QAccessibleInterface* focusChild() const override
    {
        for (CharmCard* card : cards())
            if (card->isCurrent())
                return QAccessible::queryAccessibleInterface(card);
        return nullptr;
    }
};

QAccessibleInterface* cardAccessible(const QString& className, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    if (className == QLatin1String("velmora::CharmCard"))
        return new CardAccessible(static_cast<CharmCard*>(object));
    if (className == QLatin1String("velmora::CardGrid"))
        return new GridAccessible(static_cast<CardGrid*>(object));
    return nullptr;
}

// Before the first card or grid is asked for its interface: screen readers keep the first answer.
void installCardAccessibility()
{
    static std::once_flag factoryInstalled;
    std::call_once(factoryInstalled, [] { QAccessible::installFactory(cardAccessible); });
}

} // namespace

QString CharmCard::accessibleValue() const
{
    return hung_ ? tr("On your desktop") : QStringLiteral("");
}

CharmCard::CharmCard(SwayClock& clock, QWidget* parent)
    : QAbstractButton(parent), art_(new CharmArtwork(clock, this)),
      emphasis_(new SpringMotion(springResponse, springDamping, 0.0, this))
{
    connect(emphasis_, &SpringMotion::changed, this, [this] {
        update();
        // The shadow lies on the grid behind the card.
        if (parentWidget())
            parentWidget()->update(geometry().adjusted(-shadowReach, -shadowReach, shadowReach, shadowReach));
    });
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    installCardAccessibility();
    auto* badge = new NewBadge(this);
    badge->setObjectName(QStringLiteral("newBadge"));
    badge->move(8, 8);
    badge->resize(badge->sizeHint());
    badge->hide();
}

int CharmCard::cardHeight(int nameLines)
{
    return inset + artHeight + spacing + std::clamp(nameLines, 1, maxNameLines) * QFontMetrics(nameFont()).height()
           + inset;
}

namespace {

// The room a name has in a card `cardWidth` wide.
int nameRoom(int cardWidth)
{
    return std::max(1, cardWidth - 2 * CharmCard::inset);
}

} // namespace

int CharmCard::nameLinesFor(const QString& name, int cardWidth)
{
    const QFontMetrics m(nameFont());
    const QRect box =
        m.boundingRect(QRect(0, 0, nameRoom(cardWidth), 10000), Qt::AlignHCenter | Qt::TextWordWrap, name);
    return std::max(1, (box.height() + m.height() / 2) / m.height());
}

bool CharmCard::nameFitsWords() const
{
    const QFontMetrics m(nameFont());
    for (const QString& word : name_.split(u' ', Qt::SkipEmptyParts))
        if (m.horizontalAdvance(word) > nameRoom(width()))
            return false;
    return true;
}

void CharmCard::setNameLines(int lines)
{
    lines = std::clamp(lines, 1, maxNameLines);
    if (lines == nameLines_)
        return;
    nameLines_ = lines;
    update();
}

QRectF CharmCard::shapeRect() const
{
    const QRectF full = QRectF(rect()).adjusted(3, 2, -3, -8);
    QRectF r(QPointF(), full.size() * (0.98 + 0.02 * emphasis_->value()));
    r.moveCenter(full.center());
    return r;
}

void CharmCard::setCharm(const CharmDefinition& charm, const AppModel& model)
{
    id_ = charm.id;
    name_ = charm.name;
    setAccessibleName(charm.name);
    art_->setCharm(charm, model);
    update();
}

double CharmCard::emphasis() const
{
    return emphasis_->value();
}

void CharmCard::setFlags(bool current, bool hung, bool isNew, bool animated)
{
    if (current != current_ || !animated)
        emphasis_->moveTo(current ? 1.0 : 0.0, animated && isVisible() && !reduceMotion());
    if (current == current_ && hung == hung_ && isNew == new_)
        return;
    current_ = current;
    hung_ = hung;
    new_ = isNew;
    findChild<NewBadge*>(QStringLiteral("newBadge"))->setVisible(isNew);
    setToolTip(hung ? tr("On your desktop") : QString());
    QAccessibleEvent changed(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&changed);
    update();
}

void CharmCard::resizeEvent(QResizeEvent*)
{
    art_->setGeometry(inset, inset, width() - 2 * inset, artHeight);
}

// The base handler is not called, as it would treat the second press as a new click. A double
// click thus gives one clicked, from its first press and release, and then one doubleClicked.
void CharmCard::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        emit doubleClicked();
}

void CharmCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The card shrinks to 0.98 when it is not the current one; its soft shadow is drawn by the grid behind it.
    const double t = std::clamp(emphasis_->value(), 0.0, 1.0);
    const QRectF r = shapeRect();
    const QPainterPath shape = roundedRectPath(r, radius);
    p.fillPath(shape, Brand::paper());
    QColor ring = current_ ? Brand::rose() : Brand::line();
    QPen pen(ring, 1 + t, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.strokePath(shape, pen);

    p.setFont(nameFont());
    p.setPen(palette().color(QPalette::WindowText));
    // The name wraps over the lines the grid gives every card, so a narrow window shows it whole.
    const QRectF text(inset, inset + artHeight + spacing, width() - 2 * inset,
                      nameLines_ * QFontMetrics(nameFont()).height());
    p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, name_);

    if (hung_) {
        // The filled check circle of the hung charm.
        const QRectF circle(r.right() - 8 - 18, r.top() + 8, 18, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(Brand::rose());
        p.drawEllipse(circle);
        QPainterPath check;
        check.moveTo(circle.left() + 5, circle.center().y() + 0.5);
        check.lineTo(circle.left() + 8, circle.bottom() - 5.5);
        check.lineTo(circle.right() - 4.5, circle.top() + 5.5);
        p.strokePath(check, QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

// MARK: grid

namespace {

// One pass of a box blur of radius r over the alpha mask, along rows (or columns when `vertical`).
void boxBlur(QImage& mask, int r, bool vertical)
{
    const int w = mask.width();
    const int h = mask.height();
    const int lines = vertical ? w : h;
    const int length = vertical ? h : w;
    QList<int> line(length);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> uchar& { return vertical ? mask.scanLine(i)[l] : mask.scanLine(l)[i]; };
        for (int i = 0; i < length; ++i)
            line[i] = at(i);
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += (i >= 0 && i < length) ? line[i] : 0;
        for (int i = 0; i < length; ++i) {
            at(i) = uchar(sum / (2 * r + 1));
            const int out = i - r;
            const int in = i + r + 1;
            sum += (in < length ? line[in] : 0) - (out >= 0 ? line[out] : 0);
        }
    }
}

// The soft shadow of a rounded card shape: the shape's mask blurred (three box passes, close to a gaussian
// of about half the blur radius), kept for the few sizes a grid shows.
QImage softShadow(const QSizeF& shape, double blur, double dpr)
{
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1x%2/%3@%4").arg(shape.width()).arg(shape.height()).arg(blur).arg(dpr);
    if (const auto it = cache.constFind(key); it != cache.constEnd())
        return *it;
    const int pad = int(std::ceil(blur * 1.5 * dpr));
    QImage mask(int(std::ceil(shape.width() * dpr)) + 2 * pad, int(std::ceil(shape.height() * dpr)) + 2 * pad,
                QImage::Format_Alpha8);
    mask.fill(0);
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(
            roundedRectPath(QRectF(pad, pad, shape.width() * dpr, shape.height() * dpr), CharmCard::radius * dpr),
            Qt::black);
    }
    const int r = std::max(1, int(std::lround(blur / 2 * dpr)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(mask, r, false);
        boxBlur(mask, r, true);
    }
    mask.setDevicePixelRatio(dpr);
    if (cache.size() > 32)
        cache.clear();
    cache.insert(key, mask);
    return mask;
}

// The grid's content: it lays the cards' shadows under them.
class CardShelf final : public QWidget {
public:
    std::function<void(QPainter&)> paintUnder;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (paintUnder)
            paintUnder(p);
    }
};

} // namespace

void CardGrid::paintShadows(QPainter& p) const
{
    const double dpr = content_->devicePixelRatioF();
    for (const CharmCard* card : cards_) {
        if (!card->isVisible())
            continue;
        const QRectF shape = card->shapeRect().translated(card->pos());
        const double t = std::clamp(card->emphasis(), 0.0, 1.0);
        // A plain card's shadow: opacity 0.05, blur 6, 3 down; the current one's: 0.12, blur 14, 8 down.
        const struct {
            double opacity, blur, y;
        } looks[] = {{0.05 * (1 - t), 6, 3}, {0.12 * t, 14, 8}};
        for (const auto& look : looks) {
            if (look.opacity <= 0)
                continue;
            const QImage mask = softShadow(shape.size(), look.blur, dpr);
            const double pad = std::ceil(look.blur * 1.5 * dpr) / dpr;
            p.setOpacity(look.opacity);
            p.drawImage(shape.topLeft() + QPointF(-pad, look.y - pad), mask);
        }
    }
    p.setOpacity(1);
    // The grid's keyboard focus rings the current card, in the gap around it.
    if (FocusRing::shown(this))
        for (const CharmCard* card : cards_)
            if (card->isVisible() && card->isCurrent())
                FocusRing::paint(p, card->shapeRect().translated(card->pos()), CharmCard::radius);
}

void CardGrid::announceCurrent()
{
    const CharmID current = currentId ? currentId() : CharmID();
    if (!hasFocus() || current == announced_)
        return;
    for (CharmCard* card : std::as_const(cards_))
        if (card->isVisible() && card->charmId() == current) {
            announced_ = current;
            QAccessibleEvent focus(card, QAccessible::Focus);
            QAccessible::updateAccessibility(&focus);
            QAccessibleEvent selection(card, QAccessible::Selection);
            QAccessible::updateAccessibility(&selection);
            return;
        }
}

void CardGrid::focusInEvent(QFocusEvent* event)
{
    QScrollArea::focusInEvent(event);
    announced_ = CharmID();
    announceCurrent();
    content_->update();
}

void CardGrid::focusOutEvent(QFocusEvent* event)
{
    QScrollArea::focusOutEvent(event);
    content_->update();
}

CardGrid::CardGrid(AppModel& model, SwayClock& clock, QWidget* parent)
    : QScrollArea(parent), model_(model), clock_(clock), content_(new CardShelf)
{
    installCardAccessibility();
    static_cast<CardShelf*>(content_)->paintUnder = [this](QPainter& p) { paintShadows(p); };
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(false);
    setFocusPolicy(Qt::StrongFocus);
    FocusRing::drawsOwnRing(this);
    viewport()->setAutoFillBackground(false);
    setWidget(content_);
    // The page's cream shows through; the scroll area would fill its content with the window colour.
    content_->setAutoFillBackground(false);
}

QRect CardGrid::cardRect(int index) const
{
    const int w = std::max(10, (viewport()->width() - 2 * margin - (columns - 1) * gap) / columns);
    const int h = CharmCard::cardHeight(nameLines_);
    const int row = index / columns;
    const int col = index % columns;
    return QRect(margin + col * (w + gap), margin + row * (h + gap), w, h);
}

void CardGrid::setCharms(const QList<CharmDefinition>& charms)
{
    charms_ = charms;
    // Cards are keyed by their index in the old list, so all become spares here and fill() binds
    // them anew.
    for (CharmCard* card : std::as_const(cards_)) {
        card->hide();
        spare_.append(card);
    }
    cards_.clear();
    layoutContent();
}

void CardGrid::layoutContent()
{
    // Every card gives its name the lines the longest name needs at this width, so rows stay even.
    const int cardWidth = cardRect(0).width();
    int lines = 1;
    for (const CharmDefinition& charm : std::as_const(charms_))
        lines = std::max(lines, CharmCard::nameLinesFor(charm.name, cardWidth));
    nameLines_ = std::min(lines, CharmCard::maxNameLines);
    const int rows = (int(charms_.size()) + columns - 1) / columns;
    const int h = CharmCard::cardHeight(nameLines_);
    const int height = rows == 0 ? 0 : 2 * margin + rows * h + (rows - 1) * gap;
    content_->resize(viewport()->width(), height);
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        it.value()->setGeometry(cardRect(it.key()));
        it.value()->setNameLines(nameLines_);
    }
    fill();
    content_->update();
}

void CardGrid::fill()
{
    if (!isVisible() && cards_.isEmpty() && viewport()->width() <= 0)
        return;
    const int h = CharmCard::cardHeight(nameLines_) + gap;
    const int top = verticalScrollBar()->value();
    const int firstRow = std::max(0, (top - margin) / h - 1);
    const int lastRow = (top + viewport()->height() - margin) / h + 1;
    const int first = firstRow * columns;
    const int last = std::min(int(charms_.size()) - 1, (lastRow + 1) * columns - 1);
    // Cards that left the view go to the spares.
    for (auto it = cards_.begin(); it != cards_.end();) {
        if (it.key() < first || it.key() > last) {
            it.value()->hide();
            spare_.append(it.value());
            it = cards_.erase(it);
        } else {
            ++it;
        }
    }
    for (int i = first; i <= last; ++i) {
        if (cards_.contains(i))
            continue;
        CharmCard* card = spare_.isEmpty() ? nullptr : spare_.takeLast();
        if (!card) {
            card = new CharmCard(clock_, content_);
            connect(card, &QAbstractButton::clicked, this, [this, card] { emit cardClicked(card->charmId()); });
            connect(card, &CharmCard::doubleClicked, this, [this, card] { emit cardDoubleClicked(card->charmId()); });
        }
        cards_.insert(i, card);
        bind(card, i);
    }
}

void CardGrid::bind(CharmCard* card, int index)
{
    const CharmDefinition& charm = charms_.at(index);
    card->setGeometry(cardRect(index));
    card->setNameLines(nameLines_);
    card->setCharm(charm, model_);
    const CharmID current = currentId ? currentId() : CharmID();
    card->setFlags(charm.id == current, charm.id == model_.selectedCharm(),
                   model_.catalog().newCharms().contains(charm.id.rawValue));
    card->show();
}

void CardGrid::refreshCards()
{
    const CharmID current = currentId ? currentId() : CharmID();
    const QSet<QString> fresh = model_.catalog().newCharms();
    for (auto it = cards_.begin(); it != cards_.end(); ++it) {
        const CharmDefinition& charm = charms_.at(it.key());
        it.value()->setCharm(charm, model_);
        it.value()->setFlags(charm.id == current, charm.id == model_.selectedCharm(), fresh.contains(charm.id.rawValue),
                             true);
    }
    content_->update();
    announceCurrent();
}

void CardGrid::reloadArt()
{
    for (CharmCard* card : std::as_const(cards_))
        card->artwork()->reloadArt();
}

QList<CharmCard*> CardGrid::visibleCards() const
{
    QList<CharmCard*> out;
    const QRect view(QPoint(0, verticalScrollBar()->value()), viewport()->size());
    for (auto it = cards_.begin(); it != cards_.end(); ++it)
        if (it.value()->geometry().intersects(view))
            out.append(it.value());
    std::sort(out.begin(), out.end(), [this](CharmCard* a, CharmCard* b) { return cards_.key(a) < cards_.key(b); });
    return out;
}

void CardGrid::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    layoutContent();
}

void CardGrid::scrollContentsBy(int dx, int dy)
{
    QScrollArea::scrollContentsBy(dx, dy);
    fill();
}

void CardGrid::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    layoutContent();
}

void CardGrid::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
        emit moveRequested(-1);
        break;
    case Qt::Key_Right:
        emit moveRequested(1);
        break;
    case Qt::Key_Up:
        // One row up is the same column `columns` places earlier in the list.
        emit moveRequested(-columns);
        break;
    case Qt::Key_Down:
        emit moveRequested(columns);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit hangRequested();
        break;
    default:
        // Other keys go to the scroll area and return here, so the answer left from an earlier key
        // is not applied to them.
        QScrollArea::keyPressEvent(event);
        return;
    }
    // The receiver leaves its answer in this property during the emit, so the connections have to
    // be direct. A key that was not handled passes on to the parent widget.
    event->setAccepted(property("keyHandled").toBool());
}

// MARK: page

QList<CharmDefinition> CollectionView::charmsFor(const QList<CharmDefinition>& all, const QString& drawer,
                                                 const QString& search)
{
    QList<CharmDefinition> out;
    // A search looks through all charms and ignores the drawer; the drawer counts only while the
    // search is empty.
    if (!search.isEmpty()) {
        // The fields are joined into one text, so a search can run from the end of the name into
        // the origin.
        for (const CharmDefinition& charm : all)
            if (textContains(charm.name + u' ' + charm.origin + u' ' + charm.story, search))
                out.append(charm);
        return out;
    }
    for (const CharmDefinition& charm : all)
        if (charm.collection == drawer)
            out.append(charm);
    return out;
}

// The browsed charm comes first, then the selected one, then the first in the list. A browsed
// charm that the search has filtered out falls through to the next choice. There is no index only
// when the list is empty.
std::optional<int> CollectionView::currentIndex(const QList<CharmDefinition>& charms,
                                                const std::optional<CharmID>& browsing, const CharmID& selected)
{
    if (charms.isEmpty())
        return std::nullopt;
    if (browsing)
        for (int i = 0; i < charms.size(); ++i)
            if (charms[i].id == *browsing)
                return i;
    for (int i = 0; i < charms.size(); ++i)
        if (charms[i].id == selected)
            return i;
    return 0;
}

// Steps stop at the ends and do not wrap: with 10 charms, moving 3 on from index 8 gives 9. Down
// in a part-filled last row therefore lands on the last charm.
std::optional<int> CollectionView::moveTarget(int count, std::optional<int> current, int offset)
{
    if (count <= 0 || !current || *current < 0 || *current >= count)
        return std::nullopt;
    return std::clamp(*current + offset, 0, count - 1);
}

CollectionView::CollectionView(AppModel& model, const ViewServices& services, std::function<void()> openStudio,
                               QWidget* parent)
    : QWidget(parent), model_(model), catalog_(model.catalog()), openStudio_(std::move(openStudio)),
      left_(new QStackedLayout), grid_(new CardGrid(model, services.sway)), empty_(new QLabel), detail_(new QWidget),
      preview_(new LiveCharm(18, nullptr, services.liveCharm(model))), name_(new QLabel), origin_(new OriginLabel),
      story_(new QLabel), emoji_(new QLineEdit), photo_(formButton(tr("Make a photo locket in the Studio…"))),
      hang_(new PanelButton(PanelButton::Kind::prominent, PanelButton::Size::large)), hangNote_(new QLabel),
      artHang_(new ArtHang(model, services.bus, this)),
      ritualButton_(new PanelButton(PanelButton::Kind::bordered, PanelButton::Size::large)), suggest_(new QPushButton)
{
    setObjectName(QStringLiteral("CollectionView"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* leftHolder = new QWidget;
    leftHolder->setLayout(left_);
    left_->addWidget(grid_);
    empty_->setTextFormat(Qt::PlainText);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    empty_->setObjectName(QStringLiteral("noResults"));
    left_->addWidget(empty_);
    row->addWidget(leftHolder, 1);
    row->addWidget(new Hairline(services.appearance));

    detail_->setObjectName(QStringLiteral("detailPane"));
    detail_->setFixedWidth(detailWidth);
    // A window too low for the whole pane scrolls it rather than squeezing its rows over each other.
    auto* paneLayout = new QVBoxLayout(detail_);
    paneLayout->setContentsMargins(0, 0, 0, 0);
    detailScroll_ = new QScrollArea;
    detailScroll_->setObjectName(QStringLiteral("detailScroll"));
    detailScroll_->setFrameShape(QFrame::NoFrame);
    // The pane scrolls to the control that takes the focus; the scroll area itself is no stop of Tab.
    detailScroll_->setFocusPolicy(Qt::NoFocus);
    detailScroll_->setWidgetResizable(true);
    detailScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    detailScroll_->viewport()->setAutoFillBackground(false);
    auto* paneContent = new QWidget;
    paneContent->setAutoFillBackground(false);
    detailScroll_->setWidget(paneContent);
    paneLayout->addWidget(detailScroll_);
    auto* column = new QVBoxLayout(paneContent);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(12);
    preview_->setFixedHeight(previewHeight);
    column->addWidget(preview_);
    name_->setTextFormat(Qt::PlainText);
    name_->setWordWrap(true);
    name_->setFont(serifFont(28));
    column->addWidget(name_);
    column->addWidget(origin_, 0, Qt::AlignLeft);
    story_->setTextFormat(Qt::PlainText);
    story_->setWordWrap(true);
    story_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(story_);
    emoji_->setPlaceholderText(tr("Your emoji"));
    emoji_->setFont(emojiFont(emoji_->font()));
    emoji_->setMaximumWidth(140);
    column->addWidget(emoji_);
    column->addWidget(photo_, 0, Qt::AlignLeft);
    auto* buttons = new PairLayout(8);
    hang_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ritualButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ritualButton_->setSymbol(QStringLiteral("sparkles"));
    buttons->addWidget(hang_);
    buttons->addWidget(ritualButton_);
    column->addLayout(buttons);
    buttonRow_ = buttons;
    hangNote_->setObjectName(QStringLiteral("hangNote"));
    artHang_->showNoteIn(hangNote_);
    column->addWidget(hangNote_);
    column->addStretch(1);
    auto* caption = new QHBoxLayout;
    auto* missing = new QLabel(tr("A charm from your tradition missing?"));
    missing->setObjectName(QStringLiteral("suggestCaption"));
    missing->setWordWrap(true);
    missing->setForegroundRole(QPalette::PlaceholderText);
    QFont small = missing->font();
    small.setPixelSize(11);
    missing->setFont(small);
    suggest_->setText(tr("Suggest one"));
    suggest_->setFlat(true);
    suggest_->setFont(small);
    suggest_->setCursor(Qt::PointingHandCursor);
    suggest_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    caption->setSpacing(4);
    caption->addWidget(missing, 1);
    caption->addWidget(suggest_, 0, Qt::AlignBottom);
    column->addLayout(caption);
    row->addWidget(detail_);

    grid_->currentId = [this] {
        const std::optional<CharmDefinition> c = current();
        return c ? c->id : CharmID();
    };
    // The grid rings its current card on its shelf, which hears of the keyboard's focus from here.
    connect(&services.focus, &FocusMode::changed, grid_->widget(), qOverload<>(&QWidget::update));
    connect(grid_, &CardGrid::cardClicked, this, &CollectionView::browse);
    connect(grid_, &CardGrid::cardDoubleClicked, this, [this](const CharmID& id) {
        for (const CharmDefinition& charm : std::as_const(charms_))
            if (charm.id == id) {
                hang(charm);
                return;
            }
    });
    connect(grid_, &CardGrid::moveRequested, this,
            [this](int offset) { grid_->setProperty("keyHandled", move(offset)); });
    connect(grid_, &CardGrid::hangRequested, this, [this] {
        grid_->setProperty("keyHandled", true);
        if (const std::optional<CharmDefinition> c = current())
            hang(*c);
    });
    connect(hang_, &QAbstractButton::clicked, this, [this] {
        if (const std::optional<CharmDefinition> c = current())
            hang(*c);
    });
    connect(ritualButton_, &QAbstractButton::clicked, this, [this] {
        ++ritual_;
        preview_->setRitual(ritual_);
    });
    connect(photo_, &QPushButton::clicked, this, [this] {
        if (openStudio_)
            openStudio_();
    });
    connect(suggest_, &QPushButton::clicked, this, &CollectionView::suggest);
    connect(emoji_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setEmoji(text); });

    // The store announces before it holds the new value: read it back once the caller is done.
    connect(&model_, &AppModel::selectedCharmChanged, this, &CollectionView::refreshDetail, Qt::QueuedConnection);
    connect(&model_, &AppModel::emojiChanged, this, &CollectionView::refreshDetail, Qt::QueuedConnection);
    connect(&model_, &AppModel::studioChanged, this, &CollectionView::refreshDetail, Qt::QueuedConnection);
    connect(&model_, &AppModel::charmVisibleChanged, this, &CollectionView::refreshDetail, Qt::QueuedConnection);
    connect(&model_, &AppModel::darumaEyesChanged, this, &CollectionView::refreshDetail, Qt::QueuedConnection);
    connect(&model_, &AppModel::colorCycleChanged, this, &CollectionView::refreshDetail, Qt::QueuedConnection);
    connect(&catalog_, &CharmCatalog::charmsChanged, this, &CollectionView::rebuild);
    connect(&catalog_, &CharmCatalog::changed, this, &CollectionView::refreshDetail);
    connect(&catalog_, &CharmCatalog::arrivalsChanged, this, [this] {
        grid_->reloadArt();
        refreshDetail();
    });
    connect(&services.appearance, &DesktopAppearance::colorSchemeChanged, this, &CollectionView::applyScheme);
    preview_->setRitual(ritual_);
    applyScheme();
    rebuild();
}

void CollectionView::setDrawer(const QString& drawer)
{
    if (drawer == drawer_)
        return;
    drawer_ = drawer;
    // A browsed charm belongs to the drawer it was picked in. setSearch() keeps it, so it is
    // current again once the search lets it back in.
    browsing_.reset();
    rebuild();
}

void CollectionView::setSearch(const QString& search)
{
    if (search == search_)
        return;
    search_ = search;
    rebuild();
}

void CollectionView::startAgain()
{
    browsing_.reset();
    ritual_ = 0;
    preview_->startRitualCount(ritual_);
    refreshDetail();
}

std::optional<CharmDefinition> CollectionView::current() const
{
    const std::optional<int> i = currentIndex(charms_, browsing_, model_.selectedCharm());
    if (!i)
        return std::nullopt;
    return charms_.at(*i);
}

// The browsed charm is only looked at: the model's selected charm stays as it is until hang().
// Unlike move(), this also tells the catalog that the charm was opened.
void CollectionView::browse(const CharmID& id)
{
    browsing_ = id;
    catalog_.open(id.rawValue);
    refreshDetail();
}

bool CollectionView::move(int offset)
{
    const std::optional<int> target =
        moveTarget(int(charms_.size()), currentIndex(charms_, browsing_, model_.selectedCharm()), offset);
    if (!target)
        return false;
    browsing_ = charms_.at(*target).id;
    refreshDetail();
    return true;
}

void CollectionView::hang(const CharmDefinition& charm)
{
    artHang_->hang(charm);
}

void CollectionView::suggest()
{
    emit suggestionRequested();
}

void CollectionView::rebuild()
{
    charms_ = charmsFor(catalog_.charms(), drawer_, search_);
    if (charms_.isEmpty()) {
        empty_->setText(search_.isEmpty() ? tr("No Charms") : tr("No Results for “%1”").arg(search_));
        left_->setCurrentWidget(empty_);
    } else {
        left_->setCurrentWidget(grid_);
    }
    grid_->setCharms(charms_);
    grid_->verticalScrollBar()->setValue(0);
    QString listName = tr("Search results");
    if (search_.isEmpty()) {
        listName = tr("Charms");
        for (const Drawer& d : catalog_.drawers())
            if (d.id == drawer_)
                listName = d.name;
    }
    grid_->setAccessibleName(listName);
    refreshDetail();
}

void CollectionView::measureButtonRow()
{
    int hang = 0;
    for (const QString& text : {tr("Hang it"), tr("On desktop")})
        hang = std::max(hang, hang_->widthFor(text));
    int ritual = 0;
    for (const CharmDefinition& charm : catalog_.charms())
        ritual = std::max(ritual, ritualButton_->widthFor(charm.ritualTitle));
    static_cast<PairLayout*>(buttonRow_)->setWidest({hang, ritual});
}

void CollectionView::refreshDetail()
{
    const std::optional<CharmDefinition> c = current();
    detail_->setVisible(c.has_value());
    grid_->refreshCards();
    if (!c)
        return;
    preview_->updateCharm(*c, model_);
    name_->setText(c->name);
    origin_->setText(c->origin);
    origin_->setVisible(!c->origin.isEmpty());
    story_->setText(c->story);
    const bool isEmoji = c->id == emojiCharmID;
    emoji_->setVisible(isEmoji);
    if (isEmoji && emoji_->text() != model_.emoji())
        emoji_->setText(model_.emoji());
    photo_->setVisible(c->id == photoCharmID && !model_.studio().photoID.has_value());
    const bool hung = c->id == model_.selectedCharm();
    hang_->setPlainText(hung ? tr("On desktop") : tr("Hang it"));
    hang_->setSymbol(hung ? QStringLiteral("checkmark") : QStringLiteral("arrow.down.to.line"));
    hang_->setEnabled(!(hung && model_.charmVisible()));
    ritualButton_->setPlainText(c->ritualTitle);
    measureButtonRow();
}

void CollectionView::applyScheme()
{
    // Child widgets inherit this palette, so labels and fields follow the scheme without being set
    // one by one.
    setPalette(Brand::widgetPalette(Brand::scheme()));
    // The style sheet holds the colour as text and cannot follow the palette, so it is written
    // again for each scheme.
    suggest_->setStyleSheet(
        QStringLiteral("QPushButton { border: none; padding: 0; color: %1; }").arg(Brand::rose().name()));
    // Starts from the label's palette as it is after the page's was set, and changes only the text
    // colour to rose.
    QPalette originPalette = origin_->palette();
    originPalette.setColor(QPalette::WindowText, Brand::rose());
    origin_->setPalette(originPalette);
    update();
}

void CollectionView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Brand::cream());
    // The pane is painted by the page, over the cream, and only while it is shown; with no current
    // charm the cream covers everything.
    if (detail_->isVisible())
        p.fillRect(detail_->geometry(), Brand::paper());
}

} // namespace velmora
