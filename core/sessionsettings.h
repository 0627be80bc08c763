#pragma once
// The process-wide session record: installation, versions, server connection, logged-in
// operator, system settings of the account set, default dictionary values, mode slots and
// the fixed texts of the user interface. Fields are read and assigned directly.
//
// Per-request state lives with its request, not here: the detail-change buffers are held by
// a DetailChangeEncoder per save request, and the picture download buffers by their window.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <atomic>

class MemTable;

// An integer that worker threads write and windows read: atomic, copied by value with the record.
class SharedCounter {
public:
    SharedCounter(int value = 0) : m_value(value) {}
    SharedCounter(const SharedCounter &other) : m_value(other.load()) {}
    SharedCounter &operator=(const SharedCounter &other)
    {
        m_value.store(other.load());
        return *this;
    }
    SharedCounter &operator=(int value)
    {
        m_value.store(value);
        return *this;
    }
    operator int() const { return load(); }
    int load() const { return m_value.load(); }

private:
    std::atomic<int> m_value;
};

struct SessionSettings {
    // Installation and versions
    QString ExeDir;  // folder of the executable (or the data folder), no trailing separator
    QString TitleBase = QStringLiteral("Orvel出入库管理软件客户端");
    double ClientVersion = 4.1;
    int ClientBuild = 2024011701;
    int ProductCode = 4;
    int LocalUpdateNo = 0;  // set by the data module
    int ServerVersion = 0;
    int ServerSysDbVer = 0;
    int ServerActDbVer = 12;
    QString MakerWebBase;  // vendor's web base address, a setting

    // Connection to the server
    QString ServerHost = QStringLiteral("127.0.0.1");
    int ServerPort = 6041;
    QString ServerCode;
    int ConnectionMode = 0;  // 0 address, 1 domain name, 2 account name
    QString AddressAccountName;
    QString ServerBaseUrl;
    bool Connected = false;
    bool FirstConCfg = true;

    // Client identity sent with the login
    QString SessionGuid;
    QString LoginClt;
    QString LoginMachine;

    // Login session
    bool LoggedIn = false;
    bool FirstLogin = true;
    int AccountId = 0;
    QString AccountName;
    int OperatorId = 0;
    QString OperatorName;
    QString RightName;
    QString RightDetail;
    int DepartmentId = 0;
    QString DepartmentName;
    int LeaveMin = 0;
    int PrintWayId = 0;
    QString PrintWayName;

    // Own company
    QString RegName;
    QString RegLinkman;
    QString RegTel;
    QString RegFax;
    QString RegAdr;
    QString RegZip;

    // System settings of the account set (ApplySystemSettings)
    QString SoftName;
    QString AmtUnit;
    bool PrintPreview = false;
    bool UseAccountName = false;
    bool AmtMinus = false;
    bool PrintFixed = false;
    bool Lower2Upper = false;
    bool EditBillCode = false;
    bool EditBillDate = false;
    bool DefaultPrint = false;
    bool RepeatPrint = false;
    int PrintPicFlag = 0;
    double TaxRate = 0.0;
    int PointQty = 0;
    int PointPrice = 0;
    int PointAmt = 0;
    int PointRatio = 0;
    int CommaQty = 0;
    int CommaPrice = 0;
    int CommaAmt = 0;

    // Default dictionary values
    QString DefaultUnitName;
    int DefaultUnitId = 0;
    QString DefaultStoreName;
    int DefaultStoreId = 0;
    QString DefaultInTypeName;
    QString DefaultOutTypeName;
    QString DefaultAssemblyTypeName;
    QString DefaultTransferTypeName;
    QString DefaultStockTakeTypeName;
    QString DefaultChargeTypeName;
    QString DefaultInvoiceName;
    QString DefaultKeeperName;
    QString DefaultAccountantName;
    QString DefaultCashierName;
    QString DefaultPayerName;

    // Paging counters of the last paged read (written by workers, read by windows)
    SharedCounter DataPage = 0;
    SharedCounter DataCount = 0;

    // Printing
    int PrintDocId = 0;
    int PrintFlag1 = 0;
    int PrintFlag2 = 0;

    // Upgrade
    QString UpdateInfoUrl;
    QString UpdatePackageUrl;
    QString UpgraderPath;
    QString UpdateVersion;
    QString UpdateTitle;
    QString UpdateContent;
    int UpgradeMode = 0;  // 1 from the menu, 2 forced at start-up
    bool UpgraderBlocked = false;

    // Names of the pooled local database connections
    QString PoolConCfg;
    QString PoolGridCfg;
    QString PoolPrintCfg;

    // User-interface texts and constants
    QString WaitConnectText = QStringLiteral("正在连接服务器，请稍候......");
    QString WaitLoadText = QStringLiteral("正在加载数据，请稍候......");
    QString WaitSaveText = QStringLiteral("正在保存数据，请稍候......");
    QString WaitDeleteText = QStringLiteral("正在删除数据，请稍候......");
    QString WaitExitText = QStringLiteral("正在退出系统，请稍候......");
    QString WaitGridCfgText = QStringLiteral("正在配置表格，请稍候......");
    QString NoDataText = QStringLiteral("提示：当前没有可显示的数据！");
    int CellColour1 = 0xFF0000;  // 0x00BBGGRR: blue
    int CellColour2 = 0x9A35FF;  // RGB 255,53,154
    int CellColour3 = 0x1A8CFF;  // RGB 255,140,26
    int MainClientWidth = 0;
    int MainClientHeight = 0;
    QPointer<QWidget> LoginWaitForm;  // not owned
};

// The one instance of the process.
SessionSettings &Session();

// "http://" + host + ":" + port + "/OrvelSrv/" + versionText + "/TServerMethods1/".
// The port is the text as typed; versionText is the client version with one decimal ("4.1").
QString MakeServerBaseUrl(const QString &host, const QString &portText, const QString &versionText);

// Stores one system setting (cfgkey/cfgvalues) into s. Unknown keys and "pagesize_p" are
// ignored. Number-format keys and "taxrate" whose text does not convert take their fallback;
// a switch (or "printpicflag") whose text is not an integer takes its default (off, 0) and
// returns false.
bool ApplySystemSetting(SessionSettings &s, const QString &key, const QString &value);

// Applies every row of a table with the columns cfgkey and cfgvalues, in row order (the last
// row of a key wins). Keys that do not occur leave their field as it was.
// Returns false when the table lacks either column (nothing is changed then).
bool ApplySystemSettings(SessionSettings &s, const MemTable &rows);

// Colour of the 0x00BBGGRR form as Qt's RGB.
inline QRgb ColourToRgb(int bgr)
{
    return qRgb(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}
