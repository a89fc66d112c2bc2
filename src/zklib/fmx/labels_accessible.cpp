#include "zklib/fmx/labels_accessible.h"

#include <vector>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWidget>

#include "zklib/fmx/labels.h"

namespace zk {

namespace {

class TFormatLabelAccessible;

// One link of a label. It has no object of its own: it reads the label's link by its index, and is
// invalid once the label is gone or has fewer links.
class TLinkAccessible : public QAccessibleInterface,
                        public QAccessibleActionInterface,
                        public QAccessibleHyperlinkInterface {
public:
    TLinkAccessible(TCustomFormatLabel* ALabel, int AIndex) : FLabel(ALabel), FIndex(AIndex) {}

    int Index() const { return FIndex; }

    bool isValid() const override { return FLabel && FLabel->HasActiveLinks() && FIndex < FLabel->Links().size(); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override {
        QAccessibleInterface* label = parent();
        return label ? label->window() : nullptr;
    }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QAccessibleInterface* parent() const override {
        return FLabel ? QAccessible::queryAccessibleInterface(FLabel.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text AText) const override {
        if (!isValid())
            return {};
        switch (AText) {
        case QAccessible::Name:
            return FLabel->LinkText(FIndex);
        case QAccessible::Description:
            return FLabel->accessibleName();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!isValid())
            return {};
        const QRect local = FLabel->LinkRect(FIndex);
        return QRect(FLabel->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override {
        QAccessible::State result;
        if (!isValid()) {
            result.invalid = true;
            return result;
        }
        result.linked = true;
        result.focusable = true;
        result.focused = FLabel->hasFocus() && FLabel->FocusedLink() == FIndex;
        result.invisible = !FLabel->isVisible();
        result.disabled = !FLabel->isEnabled();
        return result;
    }
    void* interface_cast(QAccessible::InterfaceType AType) override {
        if (AType == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        if (AType == QAccessible::HyperlinkInterface)
            return static_cast<QAccessibleHyperlinkInterface*>(this);
        return nullptr;
    }

    // Actions: open the link (as a click does) and give it the keyboard.
    QStringList actionNames() const override { return {pressAction(), setFocusAction()}; }
    void doAction(const QString& AName) override {
        if (!isValid())
            return;
        if (AName == pressAction()) {
            FLabel->OpenLink(FIndex);
        } else if (AName == setFocusAction()) {
            FLabel->FocusLink(FIndex);
        }
    }
    QStringList keyBindingsForAction(const QString& AName) const override {
        return AName == pressAction() ? QStringList{QStringLiteral("Return"), QStringLiteral("Space")}
                                      : QStringList{};
    }

    // The link as a hyperlink: its words and target, and where it stands in the label's text.
    QString anchor() const override { return text(QAccessible::Name); }
    QString anchorTarget() const override { return isValid() ? FLabel->Links()[FIndex].HRef : QString(); }
    int startIndex() const override { return isValid() ? FLabel->Links()[FIndex].StartPos : -1; }
    int endIndex() const override { return isValid() ? FLabel->Links()[FIndex].EndPos : -1; }

private:
    QPointer<TCustomFormatLabel> FLabel;
    int FIndex;
};

// The label: static text named by its accessible name (else its shown text), its links the children.
class TFormatLabelAccessible : public QAccessibleWidget {
public:
    explicit TFormatLabelAccessible(TCustomFormatLabel* ALabel)
        : QAccessibleWidget(ALabel, QAccessible::StaticText) {}

    ~TFormatLabelAccessible() override {
        for (QAccessible::Id id : FLinkIds)
            QAccessible::deleteAccessibleInterface(id);
    }

    TCustomFormatLabel* Label() const { return static_cast<TCustomFormatLabel*>(widget()); }

    int childCount() const override {
        return Label()->HasActiveLinks() ? static_cast<int>(Label()->Links().size()) : 0;
    }
    QAccessibleInterface* child(int AIndex) const override {
        if (AIndex < 0 || AIndex >= childCount())
            return nullptr;
        // Made once per index and kept for the label's life: clients hold on to them by their id.
        while (static_cast<int>(FLinkIds.size()) <= AIndex) {
            auto* link = new TLinkAccessible(Label(), static_cast<int>(FLinkIds.size()));
            FLinkIds.push_back(QAccessible::registerAccessibleInterface(link));
        }
        return QAccessible::accessibleInterface(FLinkIds[AIndex]);
    }
    int indexOfChild(const QAccessibleInterface* AChild) const override {
        const auto* link = dynamic_cast<const TLinkAccessible*>(AChild);
        if (!link || link->parent() != this || link->Index() >= childCount())
            return -1;
        return link->Index();
    }
    QAccessibleInterface* childAt(int X, int Y) const override {
        for (int i = 0; i < childCount(); ++i)
            if (QAccessibleInterface* link = child(i); link && link->rect().contains(X, Y))
                return link;
        return nullptr;
    }
    QAccessibleInterface* focusChild() const override {
        const int focused = Label()->FocusedLink();
        if (Label()->hasFocus() && focused >= 0 && focused < childCount())
            return child(focused);
        return QAccessibleWidget::focusChild();
    }
    QString text(QAccessible::Text AText) const override {
        QString result = QAccessibleWidget::text(AText);
        if (AText == QAccessible::Name && result.isEmpty() && Label()->Layout())
            result = Label()->Layout()->Text();
        return result;
    }

private:
    mutable std::vector<QAccessible::Id> FLinkIds;
};

QAccessibleInterface* FormatLabelFactory(const QString& AKey, QObject* AObject) {
    if (AKey == QLatin1String("zk::TCustomFormatLabel"))
        if (auto* label = qobject_cast<TCustomFormatLabel*>(AObject))
            return new TFormatLabelAccessible(label);
    return nullptr;
}

} // namespace

void InstallFormatLabelAccessibility() {
    static const bool installed = [] {
        QAccessible::installFactory(FormatLabelFactory);
        return true;
    }();
    (void)installed;
}

} // namespace zk
