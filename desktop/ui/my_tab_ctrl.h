#pragma once
// The page host: a vertical strip of six owner-drawn tabs and every control of the six
// pages. It lays the controls out in runs relative to the one added before, shows only
// the visible page's controls and turns clicks and keys into WM_PAGE_COMMAND messages
// to its command target (the main window).
#include <QRect>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace boxdeck {

class CIpAddressEdit;
class CTransparentStatic;

// Position flags: where a control goes relative to the layout cursor (the edges of the
// control added last). Without them a control starts 30 pixels below the page's top and
// 10 pixels right of its left edge; dx and dy are added afterwards.
enum PositionFlags : std::uint32_t {
    kBelow = 1u << 31,     // top from the cursor's bottom
    kRightOf = 1u << 30,   // left from the cursor's right
    kSameLeft = 1u << 29,  // left from the cursor's left
    kSameTop = 1u << 28,   // top from the cursor's top
};

// Edit and address control options.
enum EditOptions : unsigned {
    kEditDisabled = 0x01,
    kEditPassword = 0x10,
};

// The controls the window and its flows address directly.
struct PageControls {
    CIpAddressEdit* configAddress = nullptr;
    QLineEdit* password = nullptr;
    QLineEdit* updatePassword = nullptr;           // Update page, login info, always disabled
    QCheckBox* backupBeforeWipe = nullptr;         // Config page: channel lists saved before /var is wiped
    QLineEdit* newPassword = nullptr;
    QLineEdit* confirmPassword = nullptr;
    CIpAddressEdit* updateAddress = nullptr;       // Update page, login info, always disabled
    CIpAddressEdit* multiStartAddress = nullptr;   // Update page, start of the multi update range
    QCheckBox* multiUpdating = nullptr;
    QLineEdit* port = nullptr;
    QLineEdit* baudRate = nullptr;
    CTransparentStatic* multibootStatus = nullptr;
    CTransparentStatic* multibootStatus2 = nullptr;
    CTransparentStatic* selectionCaption = nullptr;
    QLineEdit* receiverName = nullptr;
    QLineEdit* backupFile = nullptr;
    QLineEdit* restoreName = nullptr;
    QLineEdit* renameName = nullptr;
    // Where the window's own controls go, in page host coordinates.
    QRect logArea, firmwareListArea, resetButtonArea;
    std::array<QRect, 3> swapChoiceAreas{};
};

class CMyTabCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabWidth = 100;

    explicit CMyTabCtrl(QWidget* parent = nullptr);

    // Where WM_PAGE_COMMAND goes; the parent widget when none is set.
    void SetCommandTarget(QObject* target) { m_commandTarget = target; }

    CTransparentStatic* AddCaption(const QString& text, int id, int page, std::uint32_t flags, int dx, int dy,
                                   QColor colour, int fontHeight);
    QLabel* AddText(const QString& text, int id, int page, std::uint32_t flags, int dx, int dy);
    QGroupBox* AddGroupBox(const QString& caption, int id, int page, int width, int height, std::uint32_t flags,
                           int dx, int dy);
    QPushButton* AddButton(const QString& caption, int commandId, int page, std::uint32_t flags, int dx, int dy,
                           int width = 0);
    QRadioButton* AddRadioButton(bool checked, const QString& caption, int commandId, int page, std::uint32_t flags,
                                 int dx, int dy, bool groupStart = false);
    QCheckBox* AddCheckBox(bool checked, const QString& caption, int commandId, int page, std::uint32_t flags, int dx,
                           int dy);
    // A check box that sends no command: flows read its state through the data exchange.
    QCheckBox* AddSettingBox(bool checked, const QString& caption, int page, std::uint32_t flags, int dx, int dy);
    QLineEdit* AddEdit(const QString& text, int id, int page, std::uint32_t flags, int dx, int dy, int width,
                       unsigned options);
    CIpAddressEdit* AddAddressControl(const QString& text, int id, int page, std::uint32_t flags, int dx, int dy,
                                      int width, unsigned options);
    QLabel* AddBitmap(const QString& resource, int id, int page, std::uint32_t flags, int dx, int dy);

    // The six tabs and every page's controls.
    void BuildPages();
    void SelectPage(int page);
    // 0 next, 1 previous focusable control of the visible page; stops at its ends.
    void MoveFocus(int direction);

    int CurrentPage() const { return m_currentPage; }
    int FocusIndex() const { return m_focusIndex; }
    static QString TabCaption(int page);
    QRect TabRect(int page) const;
    QRect PageArea() const;
    const PageControls& Controls() const { return m_controls; }
    // The push button, radio button or check box that reports this command id.
    QAbstractButton* CommandButton(int commandId) const;
    // Every control added to a page, in the order of adding.
    std::vector<QWidget*> PageItems(int page) const;

    // The values exchanged with the check box and the radio groups; -1 for no choice.
    int MultiUpdateValue() const;
    void SetMultiUpdateValue(int value);
    int GroupValue(int firstCommandId) const;
    void SetGroupValue(int firstCommandId, int value);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct PageItem {
        QWidget* control;
        int page;
        bool focusable;
    };
    struct LayoutCursor {
        int bottom = 0, right = 0, left = 0, top = 0;
    };

    template <typename Widget>
    Widget* Place(Widget* control, int page, std::uint32_t flags, int dx, int dy, QSize size, bool focusable);
    void WatchKeys(QWidget* control);
    void AddPageShortcuts();
    // Ctrl+Tab and its kin: the next (1) or previous (-1) page, round the ends.
    void StepPage(int step);
    void PostCommand(int commandId, int lparam);
    void OnGroupClicked(int firstCommandId);
    void BuildAbout();
    void BuildConfig();
    void BuildUpdate();
    void BuildMulti();
    void BuildBackUp();
    void BuildUtilities();
    void AddExecutionLog(int page);
    void AddDivider(int page);

    QObject* m_commandTarget = nullptr;
    std::vector<PageItem> m_items;
    int m_currentPage = 0;
    int m_focusIndex = -1;
    LayoutCursor m_cursor;
    PageControls m_controls;
    std::map<int, QAbstractButton*> m_commandButtons;
    std::map<int, QButtonGroup*> m_radioGroups;  // by the group's first command id
    QButtonGroup* m_openGroup = nullptr;         // the group radio buttons are being added to
    int m_openGroupFirstId = 0;
};

}  // namespace boxdeck
