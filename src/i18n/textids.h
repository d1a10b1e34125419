#pragma once
// Names for the rows of a language file that other parts of the program read
// through LanguageText: status-bar messages, hint-box texts, captions that
// change at run time, reason and help texts. The numbers are row numbers of the
// file (record n is text n), so they must never be renumbered.
//
// Runs of rows indexed by a number (the spam-level descriptions, the reason
// texts) name their first row; NthText(first, k) is row first + k.

enum class TextId : int {
    None = 0,  // no language text (a status part that is a literal)

    // Spam-level descriptions in the level help panel, for scrollbar positions
    // 0 to 4 (spam levels 4 to 0).
    LevelHelpFirst = 109,
    LevelHelpLast = 113,

    // Caption rows of the row map that other places show too.
    MailAccountsCaption = 7,  // the account list's heading
    SaveHint = 14,            // the tool-tip of every "Save" of a panel
    FromCaption = 86,         // the grid captions, also beside the message window's header lines
    SubjectCaption = 87,
    DateCaption = 90,

    HideHintWhileShown = 114,  // caption of the hint switch while hints are shown
    HideHintWhileHidden = 115,

    // Status bar of the mailbox.
    AutopilotIsOn = 116,   // connecting refused while the autopilot is on
    Connecting = 117,      // followed by the user name
    MessagesBefore = 118,  // on connection: 118, the message count, 119
    MessagesAfter = 119,
    Disconnected = 120,
    Reconnecting = 121,   // a disconnect arrives during a reconnect
    Scanning = 122,       // start of the header scan
    ReadingBefore = 123,  // progress: 123, the number being read, 124, the count
    ReadingOf = 124,
    MailboxBusy = 125,         // refused while another mailbox operation runs
    ScannedBefore = 126,       // end of the scan: 126, the count, 127
    CountAfter = 127,          // closes every count message
    FetchingForReading = 128,  // a message is being fetched for reading
    SessionFailed = 129,
    ConnectionFailed = 130,
    AccountDeleted = 132,   // followed by the row of the deleted account
    Deleting = 133,         // followed by a number
    DeletedBefore = 134,    // 134, the count of deleted mails, 127
    MovedToList = 136,      // 136, a count, 127 (senders moved; re-sorting)
    RetrievalFailed = 138,  // followed by the retrieval session's error
    Undeleted = 139,
    UndeleteNotConnected = 140,
    SessionReset = 141,
    AutopilotWhileConnected = 143,  // switching the autopilot on refused while connected
    SettingsSaved = 144,

    // Hint box of the mail grids, by state and mouse position.
    GridHintNotConnected = 145,
    GridHintBusy = 146,
    GridHintSubject = 147,
    GridHintNarrowColumns = 148,
    GridHintFrom = 149,
    GridHintAliasTo = 150,
    GridHintSizeAndDate = 151,

    AutoLabelOn = 152,  // caption under the autopilot button while it is on
    AutoLabelOff = 153,
    AutopilotFirstCyclePending = 154,  // switching refused while the first cycle is pending

    // Captions of the word picker.
    PickerGoodSubject = 156,  // double click in the subject of a good mail
    PickerGoodTo = 157,
    PickerBadSubject = 158,
    PickerBadTo = 159,
    GoodWordAddedBefore = 160,  // 160, the number of good words, 163
    NoAliasPicked = 162,
    GoodWordAddedAfter = 163,
    NoWordPicked = 164,
    AliasAddedBefore = 165,  // 165, the number of aliases, 166
    AliasAddedAfter = 166,
    BadWordAddedBefore = 167,  // 167, the number of bad words, 169
    BadWordAddedAfter = 169,
    PickListHint = 173,

    // Hints of the edit button and the editor panels.
    EditButtonHint = 174,
    UserPanelHint = 175,
    AliasPanelHint = 176,
    GoodPanelHint = 177,
    FriendPanelHint = 178,
    EnemyPanelHint = 179,
    BadPanelHint = 180,

    GridHintBadTo = 181,  // the bad grid's To column when the alias hint does not apply

    // Reason texts: row ReasonFirst + k explains classifier reason code k (0 to 14).
    ReasonFirst = 184,
    ReasonLast = 198,

    // Hint box once more than 100, 200, 300, 400 mails were scanned.
    GridHintOver100 = 199,
    GridHintOver200 = 200,
    GridHintOver300 = 201,
    GridHintOver400 = 202,
    GridHintLeftEdge = 204,

    // Captions under the main buttons.
    ConnLabel = 205,
    DisLabel = 206,
    UndLabel = 207,
    LogLabel = 208,
    BackLabel = 209,
    AutoLabel = 210,

    // Help texts.
    FirstStartHelp = 211,
    AddressBookFound = 213,
    AddressBookMissing = 214,
    AliasesHelp = 215,
    AccountsHelp = 216,
    SettingsHelp = 217,
    FriendsHelp = 218,
    GoodWordsHelp = 219,
    BadWordsHelp = 220,
    SpammersHelp = 221,

    // The account editor: how an account signs in.
    SigninLabel = 222,
    SigninPassword = 223,  // the kinds of sign-in
    SigninOAuth = 224,
    MethodLabel = 225,
    MethodAutomatic = 226,  // no pinned method: the strongest the server offers
    ProviderLabel = 227,
    ClientIdLabel = 228,
    ScopesLabel = 229,
    ScopesPlaceholder = 230,
    SigninButton = 231,
    CancelSigninButton = 232,
    SignedIn = 233,  // the account's state
    NotSignedIn = 234,
    SigningIn = 235,
    SigninFailed = 236,  // followed by the reason
    SignedInWithoutRefreshToken = 237,
    ProviderInvalid = 238,
    BrowserNotOpened = 239,

    // The paste panel of the contact import: what a Save added, and its hint.
    FriendsAdded = 240,    // this, the number added, AlreadyFriends, the number already there
    AlreadyFriends = 241,
    PasteHint = 242,

    // The log window's heading: what reading a mail takes.
    LogWindowHint = 243,

    // A session could not be opened: what went wrong and what to try.
    FailureWrongPassword = 244,
    FailureServerNotFound = 245,
    FailureRefused = 246,
    FailureSilent = 247,
    FailureCertificate = 248,
    FailureLocked = 249,
    FailureOther = 250,

    // The autopilot's brake asks; its safety settings.
    BrakeQuestion = 251,  // %1 bad mails of %2 in the mailbox
    BrakeDeleteNow = 252,
    BrakeRehearse = 253,
    BrakeNotNow = 254,
    AutopilotStopping = 255,
    SafetyTitle = 256,
    SafetyDryRun = 257,
    SafetyBrakeMails = 258,
    SafetyBrakePercent = 259,
    SafetyBrakeMailbox = 260,
    SafetySave = 261,
    SafetyOpen = 262,
    DryRunDone = 263,  // %1 mails a live cycle would have deleted
    SafetySaved = 264,
    DisconnectedNothingDeleted = 265,
    MarkedUntilDisconnect = 266,  // DeletedBefore, a count, this: the next step after "Delete selected"
    DisconnectedDeleted = 267,    // then the count the server deleted at QUIT

    // Why an issuer named instead of a preset gave no sign-in; %1 its address.
    IssuerUnreachable = 268,
    IssuerNotOAuth = 269,
    IssuerDamaged = 270,

    // Texts of the window that name no control of the row map; %1 is a value.
    WindowTitle = 271,
    VersionLabel = 272,
    StopScan = 273,  // the button beside a scan's progress bar
    StopScanHint = 274,
    CannotWrite = 275,  // %1 a file
    LogNotCleared = 276,
    AccountWithoutAddress = 277,
    AccountListHint = 278,
    NotInstalledSuffix = 279,
    LanguageNotInstalled = 280,
    PlainTextLoginQuestion = 281,
    HelpManualMissing = 282,
    HelpManualNotOpened = 283,
    BrowserCouldNotOpen = 284,
    BackupCopyNotOpened = 285,  // the core's reason follows as detail
    MailNotKept = 286,
    ColumnHintMarker = 287,  // tool-tips of the one-letter grid columns H, L, S
    ColumnHintReason = 288,
    ColumnHintSize = 289,
    HelpWindowTitle = 290,
    GettingMail = 291,
    AddressBooksUnreadable = 292,
    MoreProblems = 293,
    NoAddressesFound = 294,
    AddressBookOk = 295,
    UnexpectedError = 296,
    UnknownError = 297,
    RemoteImageBlocked = 298,
    NewFriendEntry = 299,  // a list editor's new line, until the user types
    NewSpammerEntry = 300,
    NewGoodWordEntry = 301,
    NewBadWordEntry = 302,
    NewAliasEntry = 303,
    SigninBusy = 304,  // why a sign-in failed, after SigninFailed
    SigninUnreadable = 305,
    SigninNeedsOAuth = 306,
    SigninNoClientId = 307,
    SigninProviderUnusable = 308,
    SigninUnreachable = 309,
    SigninRevoked = 310,
    SigninRefused = 311,
    SigninBadReply = 312,
    TrayTitle = 313,  // the title of the tray icon's balloons

    // Questions before what cannot be undone; the account editor's checks and hints.
    ConfirmDeleteTicked = 314,   // %1 ticked mails
    ConfirmClearLog = 315,
    ConfirmDeleteAccount = 316,  // %1 account number, %2 its address
    TickedChangedMeanwhile = 317,
    PortInvalid = 318,
    ServerPlaceholder = 319,
    EmailPlaceholder = 320,
    UsernamePlaceholder = 321,
    PasswordPlaceholder = 322,
    // A server that left a request unanswered: "...did not answer in " N " seconds. ..."
    NoAnswerBefore = 323,
    NoAnswerAfter = 324,
};

constexpr int Row(TextId id) {
    return static_cast<int>(id);
}

// Row first + k of a run of rows (LevelHelpFirst, ReasonFirst).
constexpr TextId NthText(TextId first, int k) {
    return static_cast<TextId>(Row(first) + k);
}
