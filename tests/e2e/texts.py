"""The installer's texts as the user must see them (UTF-8), in one place.

Message-box texts are what the box shows: an optional folder line and an
empty line above the question (see folder_question).
"""
from resource_ids import (IDCANCEL, IDC_ADD_DESKTOP, IDC_ADD_START_MENU, IDC_BROWSE, IDC_INSTALL,
                          IDC_VIEW_README, IDOK, IDS_ASK_CREATE_FOLDER, IDS_ASK_LAUNCH,
                          IDS_ASK_OVERWRITE_INSTALL, IDS_ASK_OVERWRITE_README, IDS_ASK_SEARCH,
                          IDS_BROWSE_TITLE, IDS_CAPTION, IDS_DEFAULT_FOLDER, IDS_DESKTOP_NAME,
                          IDS_ERR_BAD_PATH, IDS_ERR_CREATE_FILE, IDS_ERR_CREATE_FOLDER,
                          IDS_ERR_EXTRACT, IDS_ERR_FILE_ACCESS, IDS_INSTALL_FOLDER,
                          IDS_README_FOLDER, IDS_START_MENU_NAME)

TITLE = "Quorvalinex Ver1.22 ｾｯﾄｱｯﾌﾟ"

# Dialog controls by dialog, then control id.
DIALOG_101 = {
    IDC_VIEW_README: "‘ReadMe.txt’を見る (&R)",
    IDC_INSTALL: "ｲﾝｽﾄｰﾙする (&X)",
    IDCANCEL: "処理中止",
}
DIALOG_101_PROMPT = "処理を選択して下さい"

DIALOG_102 = {
    IDCANCEL: "中止",
}
DIALOG_102_PROMPT = "以下のﾌｧｲﾙを解凍しています"

DIALOG_103 = {
    IDC_BROWSE: "参照(&R)",
    IDC_ADD_START_MENU: "ｽﾀｰﾄﾒﾆｭｰにQuorvalinexを追加する(&M)",
    IDC_ADD_DESKTOP: "ﾃﾞｽｸﾄｯﾌﾟにQuorvalinexのｼｮｰﾄｶｯﾄを作成する(&S)",
    IDOK: "OK",
    IDCANCEL: "ｷｬﾝｾﾙ",
}

# String table.
S = {
    IDS_CAPTION: TITLE,
    IDS_BROWSE_TITLE: "ﾌｫﾙﾀﾞを選択して下さい",
    IDS_DEFAULT_FOLDER: "Program Files\\Quorvalinex",
    IDS_START_MENU_NAME: "Quorvalinex",
    IDS_DESKTOP_NAME: "Quorvalinexへのｼｮｰﾄｶｯﾄ",
    IDS_README_FOLDER: "‘Readme.txt’を解凍するﾌｫﾙﾀﾞを指定して下さい(&F)",
    IDS_INSTALL_FOLDER: "Quorvalinexをｲﾝｽﾄｰﾙするﾌｫﾙﾀﾞを指定して下さい(&F)",
    IDS_ASK_SEARCH:
        "ｲﾝｽﾄｰﾙ済みのQuorvalinexを探しますか？\n"
        "（ｲﾝｽﾄｰﾙ先ﾌｫﾙﾀﾞを自分で入力する場合は「いいえ」を選択して下さい）",
    IDS_ASK_CREATE_FOLDER: "このﾌｫﾙﾀﾞは存在しません。\n作成しますか？",
    IDS_ASK_OVERWRITE_README: "このﾌｫﾙﾀﾞには既に‘Readme.txt’が存在します。\n上書きしますか？",
    IDS_ASK_OVERWRITE_INSTALL:
        "このﾌｫﾙﾀﾞにQuorvalinexが既にｲﾝｽﾄｰﾙされています。\n上書きｲﾝｽﾄｰﾙしますか？\n\n"
        "（ｽﾀｰﾄﾒﾆｭｰへの登録、ﾃﾞｽｸﾄｯﾌﾟへのｼｮｰﾄｶｯﾄの\n追加を行なう場合は「いいえ」を選択して下さい）",
    IDS_ASK_LAUNCH: "ｲﾝｽﾄｰﾙは完了しました。\n今すぐQuorvalinexを起動しますか？",
    IDS_ERR_CREATE_FOLDER: "ﾌｫﾙﾀﾞを作成できません",
    IDS_ERR_CREATE_FILE: "ﾌｧｲﾙを作成できません",
    IDS_ERR_FILE_ACCESS: "ﾌｧｲﾙにｱｸｾｽできません",
    IDS_ERR_EXTRACT: "ﾌｧｲﾙを解凍できません",
    IDS_ERR_BAD_PATH: "ﾊﾟｽ名が無効です",
}


def folder_question(folder, sid):
    """A question shown below a folder: the folder without its trailing
    backslash (a drive root keeps it), an empty line, the question."""
    if len(folder) > 3 and folder.endswith("\\"):
        folder = folder[:-1]
    return folder + "\n\n" + S[sid]
