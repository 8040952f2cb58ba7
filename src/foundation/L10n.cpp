/*
 * Translates the program's English interface strings into Chinese or Japanese, picking the
 * language from the system's preferred interface languages. The English text itself serves as the
 * lookup key, so English needs no table and any string without an entry is shown as it is. loc()
 * is the one entry point: on each call it asks lang() for a code, and lang() passes the system's
 * language list to langFor(), which reduces it to "zh", "ja" or "en". loc() then looks the key up
 * in zh() or ja(), or returns it untouched for "en". Each table is built on its first lookup and
 * only read after that.
 */
#include "foundation/L10n.h"

#include <QLocale>

namespace L10n {

// Nothing is cached here. Each call builds the language list again through QLocale and classifies
// it, and loc() calls this once per string it translates, so the language is decided lookup by
// lookup rather than once at startup.
QString lang()
{
    // On Linux the list follows LANGUAGE, LC_ALL, LC_MESSAGES and LANG.
    return langFor(QLocale::system().uiLanguages());
}

// Returns exactly one of three codes, and only the first entry of the list counts. Examples:
// {"zh-Hant-TW", "en-US"} gives "zh"; {"ja-JP"} gives "ja"; {"en-US", "zh-CN"} gives "en" because
// the Chinese entry comes second; an empty list is treated as "en". An uppercase "ZH-CN" also
// gives "en", because the test is case-sensitive. The test is on the first two letters, so an
// underscore form such as "zh_CN" matches as well.
QString langFor(const QStringList& preferredLanguages)
{
    // A case-sensitive prefix test on the whole identifier of the first language: every Chinese
    // variant, simplified or traditional, takes the Chinese table.
    const QString first = preferredLanguages.isEmpty() ? QStringLiteral("en") : preferredLanguages.first();
    // The "zh" and "ja" prefixes cannot both match one string, so the order of these two tests
    // does not change the result. Any identifier beginning with these two letters counts, whatever
    // script or region follows.
    if (first.startsWith(QLatin1String("zh")))
        return QStringLiteral("zh");
    // The same prefix rule as for Chinese: "ja", "ja-JP" and "ja_JP" all resolve here. The
    // returned code must be spelled exactly as loc() compares it, or the Japanese table is never
    // reached.
    if (first.startsWith(QLatin1String("ja")))
        return QStringLiteral("ja");
    // Every other first language falls through to English, and loc() then returns keys unchanged.
    // A language becomes supported only when it gets a prefix test here, its own table and a
    // matching branch in loc().
    return QStringLiteral("en");
}

// Both tables hold the same keys, in the same order. Function-local statics are built once, and
// thread-safely, on first use.
const QHash<QString, QString>& zh()
{
    // Keys must match the caller's text exactly, character for character, including case, trailing
    // dots and punctuation. "Recording" and "Recording..." are separate entries, and "Show
    // floating window" and "Show Floating Window" are two keys even though they map to the same
    // text. Several keys hold non-ASCII characters: an em dash, arrows, and a curly apostrophe in
    // "couldn’t". A caller that writes a plain hyphen or straight apostrophe misses the entry and
    // shows English. The translated program name is written out literally inside many values
    // rather than pulled from the first entry, so changing it means editing every value that
    // contains it.
    static const QHash<QString, QString> table{
        {QStringLiteral("Talvori"), QStringLiteral("声笺")},
        {QStringLiteral("Recording"), QStringLiteral("录制中")},
        {QStringLiteral("Recording (Translate)"), QStringLiteral("录制中（翻译）")},
        {QStringLiteral("Recording (AI)"), QStringLiteral("录制中（AI）")},
        {QStringLiteral("Recording..."), QStringLiteral("录制中...")},
        {QStringLiteral("Processing..."), QStringLiteral("处理中...")},
        {QStringLiteral("Ready"), QStringLiteral("就绪")},
        {QStringLiteral("Error"), QStringLiteral("错误")},
        {QStringLiteral("Notice"), QStringLiteral("提示")},
        {QStringLiteral("Thinking..."), QStringLiteral("识别中...")},
        {QStringLiteral("Translating..."), QStringLiteral("翻译中...")},
        {QStringLiteral("AI Processing..."), QStringLiteral("AI 处理中...")},
        {QStringLiteral("Ready to apply"), QStringLiteral("准备应用")},
        {QStringLiteral("Cancel"), QStringLiteral("取消")},
        {QStringLiteral("Apply"), QStringLiteral("应用")},
        {QStringLiteral("Discard"), QStringLiteral("丢弃")},
        {QStringLiteral("Grant Access"), QStringLiteral("授权")},
        {QStringLiteral("Open Settings"), QStringLiteral("打开设置")},
        {QStringLiteral("Download"), QStringLiteral("下载")},
        {QStringLiteral("Reset"), QStringLiteral("重置")},
        {QStringLiteral("Press shortcut..."), QStringLiteral("按下快捷键...")},
        {QStringLiteral("Continue"), QStringLiteral("继续")},
        {QStringLiteral("Next"), QStringLiteral("下一步")},
        {QStringLiteral("Back"), QStringLiteral("上一步")},
        {QStringLiteral("Floating Window"), QStringLiteral("悬浮窗")},
        {QStringLiteral("Shortcuts"), QStringLiteral("快捷键")},
        {QStringLiteral("Permissions"), QStringLiteral("权限")},
        {QStringLiteral("Service"), QStringLiteral("服务")},
        {QStringLiteral("Position"), QStringLiteral("位置")},
        {QStringLiteral("Language"), QStringLiteral("语言")},
        {QStringLiteral("Microphone"), QStringLiteral("麦克风")},
        {QStringLiteral("Accessibility"), QStringLiteral("辅助功能")},
        {QStringLiteral("Show floating window"), QStringLiteral("显示悬浮窗")},
        {QStringLiteral("Display status and progress in a floating panel"),
         QStringLiteral("在悬浮面板中显示状态和进度")},
        {QStringLiteral("Confirm before inserting"), QStringLiteral("插入前确认")},
        {QStringLiteral("Review transcription before inserting at cursor"),
         QStringLiteral("插入光标前预览转写结果")},
        {QStringLiteral("Required for voice recording"), QStringLiteral("录音需要此权限")},
        {QStringLiteral("Required for text insertion"), QStringLiteral("文本插入需要此权限")},
        {QStringLiteral("Talvori needs microphone access to record and accessibility access to type text."),
         QStringLiteral("声笺 需要麦克风权限来录音，需要辅助功能权限来插入文字。")},
        {QStringLiteral("Accessibility permission required for text insertion"),
         QStringLiteral("文本插入需要辅助功能权限")},
        {QStringLiteral("Transcribe"), QStringLiteral("转写")},
        {QStringLiteral("Press to start/stop recording"), QStringLiteral("按下开始/停止录制")},
        {QStringLiteral("Translate"), QStringLiteral("翻译")},
        {QStringLiteral("Record and translate to target language"), QStringLiteral("录制并翻译为目标语言")},
        {QStringLiteral("AI Rewrite"), QStringLiteral("AI 改写")},
        {QStringLiteral("Select text, then speak instruction"), QStringLiteral("选中文字后说出指令")},
        {QStringLiteral("AI Chat"), QStringLiteral("AI 对话")},
        {QStringLiteral("Open the AI chat window"), QStringLiteral("打开 AI 对话窗口")},
        {QStringLiteral("No audio detected — check your microphone"),
         QStringLiteral("未检测到音频 - 请检查麦克风")},
        {QStringLiteral("Release to transcribe"), QStringLiteral("松开以转写")},
        {QStringLiteral("Press again to transcribe"), QStringLiteral("再按一次以转写")},
        {QStringLiteral("Nothing selected. Select some text first."),
         QStringLiteral("未选中文字。请先选中文字。")},
        {QStringLiteral("REC"), QStringLiteral("录制")},
        {QStringLiteral("Preview:"), QStringLiteral("预览:")},
        {QStringLiteral("Long recording - may take longer to process"),
         QStringLiteral("长录音 - 处理可能需要更长时间")},
        {QStringLiteral("Hide Floating Window"), QStringLiteral("隐藏悬浮窗")},
        {QStringLiteral("Show Floating Window"), QStringLiteral("显示悬浮窗")},
        {QStringLiteral("Recent Transcriptions"), QStringLiteral("最近的转写")},
        {QStringLiteral("Settings..."), QStringLiteral("设置...")},
        {QStringLiteral("Quit Talvori"), QStringLiteral("退出 声笺")},
        {QStringLiteral("Granted"), QStringLiteral("已授权")},
        {QStringLiteral("Not granted"), QStringLiteral("未授权")},
        {QStringLiteral("Recording too short. Please speak for longer."),
         QStringLiteral("录音太短，请说长一些。")},
        {QStringLiteral("No speech detected"), QStringLiteral("没有声音")},
        {QStringLiteral("AI service flaked, retry"), QStringLiteral("服务异常，请重试")},
        {QStringLiteral("No speech detected. Check that the correct microphone is selected in System "
                        "Settings → Sound → Input."),
         QStringLiteral("未检测到语音。请在系统设置 → 声音 → 输入中检查麦克风。")},
        {QStringLiteral("Processing cancelled"), QStringLiteral("处理已取消")},
        {QStringLiteral("No recording to process"), QStringLiteral("没有可处理的录音")},
        {QStringLiteral("Accessibility permission required. Please enable in System Settings → Privacy & "
                        "Security → Accessibility"),
         QStringLiteral("需要辅助功能权限。请在系统设置 → 隐私与安全 → 辅助功能中启用")},
        {QStringLiteral("The text could not be inserted at the cursor. It is on the clipboard: paste it with "
                        "Ctrl+V."),
         QStringLiteral("文字未能插入到光标处，已留在剪贴板中：请按 Ctrl+V 粘贴。")},
        {QStringLiteral("Invalid response from AI API"), QStringLiteral("AI API 返回无效响应")},
        {QStringLiteral("No content in AI API response"), QStringLiteral("AI API 响应中没有内容")},
        {QStringLiteral("AI request timed out"), QStringLiteral("AI 请求超时")},
        {QStringLiteral("Top Right"), QStringLiteral("右上")},
        {QStringLiteral("Bottom Right"), QStringLiteral("右下")},
        {QStringLiteral("Top Left"), QStringLiteral("左上")},
        {QStringLiteral("Bottom Left"), QStringLiteral("左下")},
        {QStringLiteral("Bottom Center"), QStringLiteral("底部居中")},
        {QStringLiteral("No transcriptions yet"), QStringLiteral("暂无转写记录")},
        {QStringLiteral("Not inserted"), QStringLiteral("未插入")},
        {QStringLiteral("Copy to clipboard"), QStringLiteral("复制到剪贴板")},
        {QStringLiteral("Talvori Setup"), QStringLiteral("声笺 设置向导")},
        {QStringLiteral("Microphone access required. Please enable in System Settings → Privacy & Security → "
                        "Microphone."),
         QStringLiteral("需要麦克风权限。请在系统设置 → 隐私与安全 → 麦克风中开启。")},
        {QStringLiteral("Open System Settings and grant microphone access to Talvori."),
         QStringLiteral("请打开系统设置并授予 声笺 麦克风权限。")},
        {QStringLiteral("The reply was too long and has been cut off."),
         QStringLiteral("回复过长，已被截断。")},
        {QStringLiteral("Your conversations on the server are too large to download; those on this computer "
                        "are kept."),
         QStringLiteral("服务器上的对话记录过大，无法下载；本机上的对话已保留。")},
        {QStringLiteral("This computer keeps your most recent conversations; older ones stay on the server."),
         QStringLiteral("本机只保留最近的对话，较早的对话保存在服务器上。")},
        {QStringLiteral("Your conversations have reached the size this computer keeps. Delete old "
                        "conversations before sending new messages; your latest messages are saved on the "
                        "server."),
         QStringLiteral(
             "对话记录已达到本机可保存的上限。请先删除旧对话，再发送新消息；最新的消息已保存在服务器上。")},
        {QStringLiteral("No microphone found"), QStringLiteral("未找到麦克风")},
        {QStringLiteral("Connect a microphone, then try again."), QStringLiteral("请连接麦克风后再试。")},
        {QStringLiteral("Connect a microphone, or choose one in the sound settings, then try again."),
         QStringLiteral("请连接麦克风，或在声音设置中选择一个麦克风，然后再试。")},
        {QStringLiteral("Open Sound Settings"), QStringLiteral("打开声音设置")},
        {QStringLiteral("Connect a microphone, or choose one in your desktop's sound settings or volume "
                        "control (such as pavucontrol), then try again."),
         QStringLiteral("请连接麦克风，或在桌面的声音设置或音量控制程序（例如 "
                        "pavucontrol）中选择一个麦克风，然后再试。")},
        {QStringLiteral("No microphone was found. Connect one to test it, or go on without the test."),
         QStringLiteral("未找到麦克风。连接麦克风后即可测试，也可以跳过测试继续。")},
        {QStringLiteral("Your preferences could not be saved; the file keeps those saved last. Saving is "
                        "tried again with your next change and when you quit."),
         QStringLiteral("无法保存你的设置；设置文件保留上次保存的内容。下次更改时和退出时会再次尝试保存。")},
        {QStringLiteral("The keyring could not be opened. Start or unlock it, or sign in again."),
         QStringLiteral("无法打开密钥环。请启动或解锁密钥环，或重新登录。")},
        {QStringLiteral("A shortcut does nothing"), QStringLiteral("有快捷键不起作用")},
        {QStringLiteral("Another program already uses the key combination of these shortcuts, so they do "
                        "nothing for now:"),
         QStringLiteral("另一个程序已占用这些快捷键的按键组合，因此它们目前不起作用：")},
        {QStringLiteral(
             "Once that program lets go of the keys (when it quits), press the shortcut: Talvori "
             "takes the keys back, and the shortcut works from the next press on. Or choose another "
             "shortcut in the settings."),
         QStringLiteral("当该程序释放这些按键（例如退出）后，按一下该快捷键：声笺 会收回按键，"
                        "从下一次按下起快捷键即可使用。也可以在设置中选择其他快捷键。")},
        {QStringLiteral("Choose Other Shortcuts"), QStringLiteral("选择其他快捷键")},
        {QStringLiteral("OK"), QStringLiteral("好")},
        {QStringLiteral("Your preferences file could not be read and was set aside; the defaults are used."),
         QStringLiteral("无法读取你的设置文件，已将其另存一旁，现使用默认设置。")},
        {QStringLiteral("Your learned words file could not be read and was set aside as:"),
         QStringLiteral("无法读取你的已学词组文件，已将其另存为：")},
        {QStringLiteral("Your conversations file could not be read and was set aside as:"),
         QStringLiteral("无法读取你的 AI 对话记录文件，已将其另存为：")},
        {QStringLiteral("Your recent transcriptions could not all be read and were set aside as:"),
         QStringLiteral("无法完整读取你最近的转写记录，已将其另存为：")},
        {QStringLiteral("The word list is full. Delete a word to add another one."),
         QStringLiteral("词典已满。删除一个词后才能添加新词。")},
        {QStringLiteral("No keyring is available to keep the sign-in. Start the desktop's keyring "
                        "(Secret Service), then sign in again."),
         QStringLiteral("没有可用的钥匙环来保存登录状态。请启动桌面的钥匙环（Secret Service）后重新登录。")},
        {QStringLiteral("My Account"), QStringLiteral("我的账号")},
        {QStringLiteral("Not signed in"), QStringLiteral("未登录")},
        {QStringLiteral("Sign Out"), QStringLiteral("退出登录")},
        {QStringLiteral("Sign In"), QStringLiteral("登录")},
        {QStringLiteral("Delete"), QStringLiteral("删除")},
        {QStringLiteral(
             "While Talvori runs, it takes each shortcut here that is a key pressed with Ctrl, Alt, Shift or "
             "Super (such as Ctrl + Space) for itself: no other program gets that key any more, your input "
             "method included. If your input method uses one of them (fcitx5 switches with Ctrl + Space), "
             "choose another combination here, or give the input method another key."),
         QStringLiteral(
             "声笺 运行时，这里用 Ctrl、Alt、Shift 或 Super 加一个键组成的快捷键（比如 Ctrl + Space）都由 "
             "声笺 独占：别的程序再也收不到这个组合键，输入法也一样。如果输入法要用其中某个组合（fcitx5 "
             "默认用 Ctrl + Space 切换），请在这里换一个组合，或者给输入法换一个键。")},
        {QStringLiteral("switching input methods"), QStringLiteral("切换输入法")},
        {QStringLiteral("clipboard"), QStringLiteral("剪贴板")},
        {QStringLiteral("a function of its own"), QStringLiteral("它自己的功能")},
        {QStringLiteral("Another program already uses this key combination, so this shortcut does nothing:"),
         QStringLiteral("这个组合键已被别的程序占用，这个快捷键按了没有反应：")},
        {QStringLiteral("Your input method uses this key too, and does not get it while Talvori runs:"),
         QStringLiteral("输入法也用这个组合键，声笺 运行时它就收不到了：")},
        {QStringLiteral("Terminals read this key combination as a key of their own, and do not get it while "
                        "Talvori runs:"),
         QStringLiteral("终端把这个组合键当作它自己的按键，声笺 运行时终端就收不到了：")},
        {QStringLiteral("Click the key to choose another one."),
         QStringLiteral("点右边的按键可以换一个组合。")},
        {QStringLiteral("Use"), QStringLiteral("改用")},
        {QStringLiteral("The usual key is left to your input method:"),
         QStringLiteral("常用的组合键留给了输入法：")},
        {QStringLiteral("Suggested:"), QStringLiteral("建议改用：")},
        {QStringLiteral("Shortcuts and your input method"), QStringLiteral("快捷键与输入法")},
        {QStringLiteral("Shortcuts that other programs need"), QStringLiteral("别的程序也要用的快捷键")},
        {QStringLiteral(
             "In your keyboard layout these shortcuts are keys that terminals read as keys of their "
             "own, and terminals no longer get them while Talvori runs:"),
         QStringLiteral(
             "在你的键盘布局下，终端把下面这些快捷键当作它自己的按键，声笺 运行时终端就收不到了：")},
        {QStringLiteral("While Talvori runs it takes the keys of its shortcuts for itself, so your input "
                        "method no longer gets these keys:"),
         QStringLiteral("声笺 运行时会独占它的快捷键，所以输入法收不到下面这些键：")},
        {QStringLiteral("Your shortcuts stay as they are unless you change them."),
         QStringLiteral("除非你自己更改，快捷键会保持原样。")},
        {QStringLiteral("Use the Suggested Shortcuts"), QStringLiteral("使用建议的快捷键")},
        {QStringLiteral("Open Shortcut Settings"), QStringLiteral("打开快捷键设置")},
        {QStringLiteral("Keep My Shortcuts"), QStringLiteral("保留我的快捷键")},
        {QStringLiteral("Something went wrong. Please try again."), QStringLiteral("出了点问题，请重试。")},
        {QStringLiteral("The data couldn’t be read because it isn’t in the correct format."),
         QStringLiteral("数据格式不正确，无法读取。")},
        {QStringLiteral("The server's reply is too large."), QStringLiteral("服务器的回复过大。")},
        {QStringLiteral("Please sign in again."), QStringLiteral("请重新登录。")},
        {QStringLiteral("The sign-in could not be saved in the keyring. Unlock the keyring and try again."),
         QStringLiteral("无法在钥匙环中保存登录状态。请解锁钥匙环后重试。")},
        {QStringLiteral("The request timed out."), QStringLiteral("请求超时。")},
        {QStringLiteral("The network connection was lost."), QStringLiteral("网络连接已中断。")},
        {QStringLiteral("Server not configured"), QStringLiteral("未配置服务器")},
        {QStringLiteral("Collapse"), QStringLiteral("收起")},
        {QStringLiteral("Your account did not accept these settings. They stay on this computer and are sent "
                        "again when you change them."),
         QStringLiteral("账户未接受这些设置。设置仍保存在本机，更改后会再次发送。")},
        {QStringLiteral("AI cleanup failed: the text is as recognised."),
         QStringLiteral("AI 清洗失败：文本为原始识别结果。")},
        {QStringLiteral("New word"), QStringLiteral("新词")},
        {QStringLiteral("Choose the microphone in your desktop's sound settings or volume control (such as "
                        "pavucontrol)."),
         QStringLiteral("请在桌面的声音设置或音量控制程序（例如 pavucontrol）中选择麦克风。")},
        {QStringLiteral(
             "Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting "
             "turns them on. Where they are missing, start an X11 session that offers both."),
         QStringLiteral("插入文字需要显示服务器的 XTEST 和 XInput 2 扩展，桌面设置里没有开启它们的选项。"
                        "如果缺少这些扩展，请改用同时提供这两个扩展的 X11 会话。")},
        {QStringLiteral(
             "No reaction? Check your desktop's keyboard settings for a shortcut that uses the same keys."),
         QStringLiteral("没反应？请在桌面的键盘设置里看看是否有快捷键用了同样的按键。")},
    };
    // The reference points at a function-local static. It stays valid for the rest of the program,
    // up to static destruction at exit, so callers may keep it without copying the table.
    return table;
}

// Built separately from zh(), and only on its first call. A process whose language always resolves
// to "zh" or "en" never constructs this table.
const QHash<QString, QString>& ja()
{
    // Mirrors the Chinese table key for key. An entry left out here but present there makes only
    // Japanese users see the English text, with no error anywhere. Some values equal their key,
    // such as "OK". They are listed anyway so the table stays complete against the Chinese one.
    // Leaving them out would give the same output, because a missing key falls back to itself.
    static const QHash<QString, QString> table{
        {QStringLiteral("Talvori"), QStringLiteral("声笺")},
        {QStringLiteral("Recording"), QStringLiteral("録音中")},
        {QStringLiteral("Recording (Translate)"), QStringLiteral("録音中（翻訳）")},
        {QStringLiteral("Recording (AI)"), QStringLiteral("録音中（AI）")},
        {QStringLiteral("Recording..."), QStringLiteral("録音中...")},
        {QStringLiteral("Processing..."), QStringLiteral("処理中...")},
        {QStringLiteral("Ready"), QStringLiteral("準備完了")},
        {QStringLiteral("Error"), QStringLiteral("エラー")},
        {QStringLiteral("Notice"), QStringLiteral("お知らせ")},
        {QStringLiteral("Thinking..."), QStringLiteral("認識中...")},
        {QStringLiteral("Translating..."), QStringLiteral("翻訳中...")},
        {QStringLiteral("AI Processing..."), QStringLiteral("AI 処理中...")},
        {QStringLiteral("Ready to apply"), QStringLiteral("適用準備完了")},
        {QStringLiteral("Cancel"), QStringLiteral("キャンセル")},
        {QStringLiteral("Apply"), QStringLiteral("適用")},
        {QStringLiteral("Discard"), QStringLiteral("破棄")},
        {QStringLiteral("Grant Access"), QStringLiteral("アクセスを許可")},
        {QStringLiteral("Open Settings"), QStringLiteral("設定を開く")},
        {QStringLiteral("Download"), QStringLiteral("ダウンロード")},
        {QStringLiteral("Reset"), QStringLiteral("リセット")},
        {QStringLiteral("Press shortcut..."), QStringLiteral("ショートカットを押す...")},
        {QStringLiteral("Continue"), QStringLiteral("続ける")},
        {QStringLiteral("Next"), QStringLiteral("次へ")},
        {QStringLiteral("Back"), QStringLiteral("戻る")},
        {QStringLiteral("Floating Window"), QStringLiteral("フローティングウィンドウ")},
        {QStringLiteral("Shortcuts"), QStringLiteral("ショートカット")},
        {QStringLiteral("Permissions"), QStringLiteral("権限")},
        {QStringLiteral("Service"), QStringLiteral("サービス")},
        {QStringLiteral("Position"), QStringLiteral("位置")},
        {QStringLiteral("Language"), QStringLiteral("言語")},
        {QStringLiteral("Microphone"), QStringLiteral("マイク")},
        {QStringLiteral("Accessibility"), QStringLiteral("アクセシビリティ")},
        {QStringLiteral("Show floating window"), QStringLiteral("フローティングウィンドウを表示")},
        {QStringLiteral("Display status and progress in a floating panel"),
         QStringLiteral("フローティングパネルに状態と進捗を表示")},
        {QStringLiteral("Confirm before inserting"), QStringLiteral("挿入前に確認")},
        {QStringLiteral("Review transcription before inserting at cursor"),
         QStringLiteral("カーソル位置に挿入する前に確認")},
        {QStringLiteral("Required for voice recording"), QStringLiteral("音声録音に必要")},
        {QStringLiteral("Required for text insertion"), QStringLiteral("テキスト挿入に必要")},
        {QStringLiteral("Talvori needs microphone access to record and accessibility access to type text."),
         QStringLiteral("声笺 には録音用のマイクアクセスとテキスト入力用のアクセシビリティが必要です。")},
        {QStringLiteral("Accessibility permission required for text insertion"),
         QStringLiteral("テキスト挿入にはアクセシビリティ権限が必要です")},
        {QStringLiteral("Transcribe"), QStringLiteral("文字起こし")},
        {QStringLiteral("Press to start/stop recording"), QStringLiteral("押して録音開始/停止")},
        {QStringLiteral("Translate"), QStringLiteral("翻訳")},
        {QStringLiteral("Record and translate to target language"), QStringLiteral("録音して目標言語に翻訳")},
        {QStringLiteral("AI Rewrite"), QStringLiteral("AI 書き換え")},
        {QStringLiteral("Select text, then speak instruction"),
         QStringLiteral("テキストを選択し、指示を話す")},
        {QStringLiteral("AI Chat"), QStringLiteral("AI チャット")},
        {QStringLiteral("Open the AI chat window"), QStringLiteral("AI チャットウィンドウを開く")},
        {QStringLiteral("No audio detected — check your microphone"),
         QStringLiteral("音声未検出 — マイクを確認してください")},
        {QStringLiteral("Release to transcribe"), QStringLiteral("離して文字起こし")},
        {QStringLiteral("Press again to transcribe"), QStringLiteral("もう一度押して文字起こし")},
        {QStringLiteral("Nothing selected. Select some text first."),
         QStringLiteral("テキストが選択されていません。先にテキストを選択してください。")},
        {QStringLiteral("REC"), QStringLiteral("録音")},
        {QStringLiteral("Preview:"), QStringLiteral("プレビュー:")},
        {QStringLiteral("Long recording - may take longer to process"),
         QStringLiteral("長い録音 — 処理に時間がかかる場合があります")},
        {QStringLiteral("Hide Floating Window"), QStringLiteral("フローティングウィンドウを隠す")},
        {QStringLiteral("Show Floating Window"), QStringLiteral("フローティングウィンドウを表示")},
        {QStringLiteral("Recent Transcriptions"), QStringLiteral("最近の文字起こし")},
        {QStringLiteral("Settings..."), QStringLiteral("設定...")},
        {QStringLiteral("Quit Talvori"), QStringLiteral("声笺 を終了")},
        {QStringLiteral("Granted"), QStringLiteral("許可済み")},
        {QStringLiteral("Not granted"), QStringLiteral("未許可")},
        {QStringLiteral("Recording too short. Please speak for longer."),
         QStringLiteral("録音が短すぎます。もう少し長く話してください。")},
        {QStringLiteral("No speech detected"), QStringLiteral("音声なし")},
        {QStringLiteral("AI service flaked, retry"), QStringLiteral("サービス異常、再試行")},
        {QStringLiteral("No speech detected. Check that the correct microphone is selected in System "
                        "Settings → Sound → Input."),
         QStringLiteral("音声が検出されません。システム設定 → サウンド → 入力でマイクを確認してください。")},
        {QStringLiteral("Processing cancelled"), QStringLiteral("処理がキャンセルされました")},
        {QStringLiteral("No recording to process"), QStringLiteral("処理する録音がありません")},
        {QStringLiteral("Accessibility permission required. Please enable in System Settings → Privacy & "
                        "Security → Accessibility"),
         QStringLiteral("アクセシビリティ権限が必要です。システム設定 → プライバシーとセキュリティ → "
                        "アクセシビリティで有効にしてください")},
        {QStringLiteral("The text could not be inserted at the cursor. It is on the clipboard: paste it with "
                        "Ctrl+V."),
         QStringLiteral(
             "カーソル位置にテキストを挿入できませんでした。テキストはクリップボードにあります。Ctrl+V "
             "で貼り付けてください。")},
        {QStringLiteral("Invalid response from AI API"), QStringLiteral("AI API から無効なレスポンス")},
        {QStringLiteral("No content in AI API response"),
         QStringLiteral("AI API レスポンスに内容がありません")},
        {QStringLiteral("AI request timed out"), QStringLiteral("AI リクエストがタイムアウトしました")},
        {QStringLiteral("Top Right"), QStringLiteral("右上")},
        {QStringLiteral("Bottom Right"), QStringLiteral("右下")},
        {QStringLiteral("Top Left"), QStringLiteral("左上")},
        {QStringLiteral("Bottom Left"), QStringLiteral("左下")},
        {QStringLiteral("Bottom Center"), QStringLiteral("下中央")},
        {QStringLiteral("No transcriptions yet"), QStringLiteral("文字起こし履歴はありません")},
        {QStringLiteral("Not inserted"), QStringLiteral("未挿入")},
        {QStringLiteral("Copy to clipboard"), QStringLiteral("クリップボードにコピー")},
        {QStringLiteral("Talvori Setup"), QStringLiteral("声笺 セットアップ")},
        {QStringLiteral("Microphone access required. Please enable in System Settings → Privacy & Security → "
                        "Microphone."),
         QStringLiteral("マイクアクセスが必要です。システム設定 → プライバシーとセキュリティ → "
                        "マイクで有効にしてください。")},
        {QStringLiteral("Open System Settings and grant microphone access to Talvori."),
         QStringLiteral("システム設定を開いて 声笺 にマイクアクセスを許可してください。")},
        {QStringLiteral("The reply was too long and has been cut off."),
         QStringLiteral("返信が長すぎるため、途中で打ち切られました。")},
        {QStringLiteral("Your conversations on the server are too large to download; those on this computer "
                        "are kept."),
         QStringLiteral("サーバー上の会話が大きすぎるためダウンロードできません。このコンピューター上の会話は"
                        "そのまま残っています。")},
        {QStringLiteral("This computer keeps your most recent conversations; older ones stay on the server."),
         QStringLiteral(
             "このコンピューターには最近の会話だけを保存しています。以前の会話はサーバーに残っています。")},
        {QStringLiteral("Your conversations have reached the size this computer keeps. Delete old "
                        "conversations before sending new messages; your latest messages are saved on the "
                        "server."),
         QStringLiteral(
             "会話がこのコンピューターに保存できる上限に達しました。新しいメッセージを送る前に古い会"
             "話を削除してください。最新のメッセージはサーバーに保存されています。")},
        {QStringLiteral("No microphone found"), QStringLiteral("マイクが見つかりません")},
        {QStringLiteral("Connect a microphone, then try again."),
         QStringLiteral("マイクを接続してから、もう一度お試しください。")},
        {QStringLiteral("Connect a microphone, or choose one in the sound settings, then try again."),
         QStringLiteral("マイクを接続するか、サウンド設定でマイクを選んでから、もう一度お試しください。")},
        {QStringLiteral("Open Sound Settings"), QStringLiteral("サウンド設定を開く")},
        {QStringLiteral("Connect a microphone, or choose one in your desktop's sound settings or volume "
                        "control (such as pavucontrol), then try again."),
         QStringLiteral("マイクを接続するか、デスクトップのサウンド設定または音量調節（pavucontrol "
                        "など）でマイクを選んでから、もう一度お試しください。")},
        {QStringLiteral("No microphone was found. Connect one to test it, or go on without the test."),
         QStringLiteral(
             "マイクが見つかりません。接続するとテストできます。テストせずに進むこともできます。")},
        {QStringLiteral("Your preferences could not be saved; the file keeps those saved last. Saving is "
                        "tried again with your next change and when you quit."),
         QStringLiteral("設定を保存できませんでした。ファイルには前回保存した内容が残っています。次に変更した"
                        "ときと終了するときに、もう一度保存します。")},
        {QStringLiteral("The keyring could not be opened. Start or unlock it, or sign in again."),
         QStringLiteral("キーリングを開けませんでした。キーリングを起動するかロックを解除するか、もう一度サイ"
                        "ンインしてください。")},
        {QStringLiteral("A shortcut does nothing"), QStringLiteral("動作しないショートカットがあります")},
        {QStringLiteral("Another program already uses the key combination of these shortcuts, so they do "
                        "nothing for now:"),
         QStringLiteral(
             "別のプログラムがこれらのショートカットのキーの組み合わせを使っているため、今は動作しません：")},
        {QStringLiteral(
             "Once that program lets go of the keys (when it quits), press the shortcut: Talvori "
             "takes the keys back, and the shortcut works from the next press on. Or choose another "
             "shortcut in the settings."),
         QStringLiteral(
             "そのプログラムがキーを手放したら（終了したときなど）、ショートカットを一度押してください。"
             "声笺 "
             "がキーを取り戻し、次に押したときから動作します。設定で別のショートカットを選ぶこともできます"
             "。")},
        {QStringLiteral("Choose Other Shortcuts"), QStringLiteral("別のショートカットを選ぶ")},
        {QStringLiteral("OK"), QStringLiteral("OK")},
        {QStringLiteral("Your preferences file could not be read and was set aside; the defaults are used."),
         QStringLiteral("設定ファイルを読み込めなかったため別名で保存し、既定の設定を使用しています。")},
        {QStringLiteral("Your learned words file could not be read and was set aside as:"),
         QStringLiteral("学習した語句のファイルを読み込めなかったため、次の名前で別に保存しました：")},
        {QStringLiteral("Your conversations file could not be read and was set aside as:"),
         QStringLiteral("AI との会話履歴のファイルを読み込めなかったため、次の名前で別に保存しました：")},
        {QStringLiteral("Your recent transcriptions could not all be read and were set aside as:"),
         QStringLiteral("最近の文字起こしの一部を読み込めなかったため、次の名前で別に保存しました：")},
        {QStringLiteral("The word list is full. Delete a word to add another one."),
         QStringLiteral("単語リストがいっぱいです。新しい単語を追加するには、単語を削除してください。")},
        {QStringLiteral("No keyring is available to keep the sign-in. Start the desktop's keyring "
                        "(Secret Service), then sign in again."),
         QStringLiteral("サインインを保存するキーリングがありません。デスクトップのキーリング（Secret "
                        "Service）を起動してから、もう一度サインインしてください。")},
        {QStringLiteral("My Account"), QStringLiteral("マイアカウント")},
        {QStringLiteral("Not signed in"), QStringLiteral("未ログイン")},
        {QStringLiteral("Sign Out"), QStringLiteral("ログアウト")},
        {QStringLiteral("Sign In"), QStringLiteral("ログイン")},
        {QStringLiteral("Delete"), QStringLiteral("削除")},
        {QStringLiteral(
             "While Talvori runs, it takes each shortcut here that is a key pressed with Ctrl, Alt, Shift or "
             "Super (such as Ctrl + Space) for itself: no other program gets that key any more, your input "
             "method included. If your input method uses one of them (fcitx5 switches with Ctrl + Space), "
             "choose another combination here, or give the input method another key."),
         QStringLiteral(
             "声笺 の実行中、ここで設定した Ctrl・Alt・Shift・Super とキーの組み合わせ（Ctrl + Space "
             "など）は 声笺 "
             "だけに届き、入力メソッドを含む他のプログラムには届かなくなります。入力メソッドがそのどれかを使"
             "う場合（fcitx5 は Ctrl + Space "
             "で切り替えます）、ここで別の組み合わせを選ぶか、入力メソッドのキーを変えてください。")},
        {QStringLiteral("switching input methods"), QStringLiteral("入力メソッドの切り替え")},
        {QStringLiteral("clipboard"), QStringLiteral("クリップボード")},
        {QStringLiteral("a function of its own"), QStringLiteral("独自の機能")},
        {QStringLiteral("Another program already uses this key combination, so this shortcut does nothing:"),
         QStringLiteral(
             "このキーの組み合わせは別のプログラムが使っているため、このショートカットは反応しません：")},
        {QStringLiteral("Your input method uses this key too, and does not get it while Talvori runs:"),
         QStringLiteral("入力メソッドもこのキーを使っていますが、声笺 の実行中は入力メソッドに届きません：")},
        {QStringLiteral("Terminals read this key combination as a key of their own, and do not get it while "
                        "Talvori runs:"),
         QStringLiteral("ターミナルはこのキーの組み合わせを独自のキーとして使いますが、声笺 "
                        "の実行中はターミナルに届きません：")},
        {QStringLiteral("Click the key to choose another one."),
         QStringLiteral("右のキーをクリックすると別の組み合わせを選べます。")},
        {QStringLiteral("Use"), QStringLiteral("使用")},
        {QStringLiteral("The usual key is left to your input method:"),
         QStringLiteral("通常のキーは入力メソッドに残しています：")},
        {QStringLiteral("Suggested:"), QStringLiteral("おすすめ：")},
        {QStringLiteral("Shortcuts and your input method"), QStringLiteral("ショートカットと入力メソッド")},
        {QStringLiteral("Shortcuts that other programs need"),
         QStringLiteral("ほかのプログラムも使うショートカット")},
        {QStringLiteral(
             "In your keyboard layout these shortcuts are keys that terminals read as keys of their "
             "own, and terminals no longer get them while Talvori runs:"),
         QStringLiteral(
             "お使いのキーボード配列では、次のショートカットはターミナルが独自のキーとして使うため、声笺 "
             "の実行中はターミナルに届きません：")},
        {QStringLiteral("While Talvori runs it takes the keys of its shortcuts for itself, so your input "
                        "method no longer gets these keys:"),
         QStringLiteral("声笺 の実行中はショートカットのキーを 声笺 "
                        "が使うため、入力メソッドには次のキーが届きません：")},
        {QStringLiteral("Your shortcuts stay as they are unless you change them."),
         QStringLiteral("変更しない限り、ショートカットはそのままです。")},
        {QStringLiteral("Use the Suggested Shortcuts"), QStringLiteral("おすすめのショートカットを使う")},
        {QStringLiteral("Open Shortcut Settings"), QStringLiteral("ショートカット設定を開く")},
        {QStringLiteral("Keep My Shortcuts"), QStringLiteral("今のショートカットのままにする")},
        {QStringLiteral("Something went wrong. Please try again."),
         QStringLiteral("問題が発生しました。もう一度お試しください。")},
        {QStringLiteral("The data couldn’t be read because it isn’t in the correct format."),
         QStringLiteral("データの形式が正しくないため、読み込めませんでした。")},
        {QStringLiteral("The server's reply is too large."),
         QStringLiteral("サーバーの応答が大きすぎます。")},
        {QStringLiteral("Please sign in again."), QStringLiteral("もう一度ログインしてください。")},
        {QStringLiteral("The sign-in could not be saved in the keyring. Unlock the keyring and try again."),
         QStringLiteral("サインインをキーリングに保存できませんでした。キーリングのロックを解除してから、もう"
                        "一度お試しください。")},
        {QStringLiteral("The request timed out."), QStringLiteral("リクエストがタイムアウトしました。")},
        {QStringLiteral("The network connection was lost."),
         QStringLiteral("ネットワーク接続が切断されました。")},
        {QStringLiteral("Server not configured"), QStringLiteral("サーバーが設定されていません")},
        {QStringLiteral("Collapse"), QStringLiteral("折りたたむ")},
        {QStringLiteral("Your account did not accept these settings. They stay on this computer and are sent "
                        "again when you change them."),
         QStringLiteral(
             "アカウントがこれらの設定を受け付けませんでした。設定はこのコンピュータに残り、変更すると再"
             "送信されます。")},
        {QStringLiteral("AI cleanup failed: the text is as recognised."),
         QStringLiteral("AI クリーンアップに失敗しました。テキストは認識結果のままです。")},
        {QStringLiteral("New word"), QStringLiteral("新しい単語")},
        {QStringLiteral("Choose the microphone in your desktop's sound settings or volume control (such as "
                        "pavucontrol)."),
         QStringLiteral("デスクトップのサウンド設定または音量調節プログラム（pavucontrol "
                        "など）でマイクを選んでください。")},
        {QStringLiteral(
             "Text insertion needs the display's XTEST and XInput 2 extensions; no desktop setting "
             "turns them on. Where they are missing, start an X11 session that offers both."),
         QStringLiteral(
             "テキストの挿入にはディスプレイの XTEST と XInput 2 拡張が必要です。これらを有効にする"
             "デスクトップの設定はありません。足りない場合は、両方を備えた X11 "
             "セッションを使ってください。")},
        {QStringLiteral(
             "No reaction? Check your desktop's keyboard settings for a shortcut that uses the same keys."),
         QStringLiteral("反応しませんか？デスクトップのキーボード設定で、同じキーを使うショートカットがないか"
                        "確認してください。")},
    };
    // The same lifetime rule as the Chinese table: the static outlives every caller until the
    // program exits.
    return table;
}

} // namespace L10n

// Callers pass the English text and get back the text to show. Three cases: loc("Ready") gives the
// Chinese value under "zh" and the Japanese one under "ja". Under "en" it gives "Ready" without
// touching any table. A key not in the table, such as "Ready!", comes back as "Ready!" in every
// language, because QHash::value returns the given default, here the key, when the key is absent.
// So a typo in a key shows English rather than failing. The function lives outside the L10n
// namespace so callers can use it unqualified.
QString loc(const QString& key)
{
    // The language is resolved again on every lookup, through lang() and the system locale.
    // Translating many strings in a loop repeats that work each time, and two lookups in the same
    // loop could disagree if the system language changes between them.
    const auto lang = L10n::lang();
    // These literals must match langFor()'s return values exactly. If a code were renamed on one
    // side only, that language would quietly fall through to English.
    if (lang == QLatin1String("zh"))
        return L10n::zh().value(key, key);
    // Only the Japanese table is touched on this path. The Chinese one is not built unless some
    // lookup resolves to "zh".
    if (lang == QLatin1String("ja"))
        return L10n::ja().value(key, key);
    // English and every unrecognised language end here. The key is already the English text, so no
    // table is needed and nothing is built.
    return key;
}
