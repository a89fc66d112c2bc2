<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja" sourcelanguage="en">
<context>
    <name>TDownloadLinkReply</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="+182"/>
        <source>Unable to get the download link: the server sent an empty reply.</source>
        <translation>ダウンロード リンクを取得できません。サーバーから空の応答が返されました。</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>The download link is not a secure (https) address.</source>
        <translation>ダウンロード リンクが安全な (https) アドレスではありません。</translation>
    </message>
</context>
<context>
    <name>TDownloadThread</name>
    <message>
        <location filename="../../src/miniinstaller/download_thread.cpp" line="+278"/>
        <source>The file to download is larger than %1 MiB: it is not the setup program.</source>
        <extracomment>%1: the largest accepted download in MiB (a number).</extracomment>
        <translation>ダウンロードするファイルが %1 MiB を超えています。セットアップ プログラムではありません。</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Not enough free disk space for the download: %1 MiB needed, %2 MiB free.</source>
        <extracomment>%1: MiB still to download; %2: MiB free on the disk (numbers).</extracomment>
        <translation>ダウンロードに必要なディスクの空き領域が不足しています (必要: %1 MiB、空き: %2 MiB)。</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>The server sent more of the download than it announced.</source>
        <translation>サーバーから通知されたサイズを超えるデータが送信されました。</translation>
    </message>
    <message>
        <location line="+127"/>
        <source>The server resumed the download at the wrong place.</source>
        <translation>サーバーが誤った位置からダウンロードを再開しました。</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>The server did not resume the download (HTTP %1).</source>
        <extracomment>%1: the HTTP status code of the reply.</extracomment>
        <translation>サーバーがダウンロードを再開しませんでした (HTTP %1)。</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>The download is too slow, %1 attempts in a row: %2</source>
        <extracomment>%1: the number of attempts; %2: the last attempt&apos;s error, in English or the system&apos;s language.</extracomment>
        <translation>ダウンロードが遅すぎます (%1 回連続): %2</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>The server sent less of the download than it announced.</source>
        <translation>サーバーから通知されたサイズより少ないデータしか送信されませんでした。</translation>
    </message>
</context>
<context>
    <name>TFrameAgreements</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/frame_agreements.ui" line="+74"/>
        <location line="+16"/>
        <source>I agree with the terms and conditions of License Agreement</source>
        <translation>使用許諾契約の条項と条件に同意します</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I agree with the terms and conditions of &lt;a href=&quot;LICENSE&quot;&gt;License Agreement&lt;/a&gt;</source>
        <extracomment>The licence consent, one line beside its box. Keep &lt;a href=&quot;LICENSE&quot;&gt; and &lt;/a&gt; exactly: the words between them open the licence agreement. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>&lt;a href=&quot;LICENSE&quot;&gt;使用許諾契約&lt;/a&gt;の条項と条件に同意します</translation>
    </message>
    <message>
        <location line="+55"/>
        <location line="+16"/>
        <source>I give permission to store and process my personal data (Privacy Policy)</source>
        <translation>個人データの保存と処理を許可します（プライバシー ポリシー）</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I give permission to store and process my personal data &lt;a href=&quot;POLICY&quot;&gt;(Privacy Policy)&lt;/a&gt;</source>
        <extracomment>The privacy consent, one line beside its box. Keep &lt;a href=&quot;POLICY&quot;&gt; and &lt;/a&gt; exactly: the words between them open the privacy policy. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>個人データの保存と処理を許可します&lt;a href=&quot;POLICY&quot;&gt;（プライバシー ポリシー）&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>TInstallThread</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="-139"/>
        <source>The installation did not complete (setup exit code %d).</source>
        <extracomment>%d: the setup program&apos;s exit code (a number).</extracomment>
        <translation>インストールが完了しませんでした (セットアップの終了コード: %d)。</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Restart the computer, then try again.</source>
        <translation>コンピューターを再起動してから、もう一度お試しください。</translation>
    </message>
    <message>
        <location line="+205"/>
        <source>%s is installed. Start it from the Start menu.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>%s はインストールされました。スタート メニューから起動してください。</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%s needs administrator rights. Start it again and allow it to make changes.</source>
        <extracomment>%s: the window&apos;s title (&quot;Tessaly Installation&quot;).</extracomment>
        <translation>「%s」には管理者権限が必要です。もう一度起動し、変更を加えることを許可してください。</translation>
    </message>
</context>
<context>
    <name>TInstallerCommandLine</name>
    <message>
        <location filename="../../src/miniinstaller/command_line.cpp" line="+32"/>
        <source>Update - %1</source>
        <extracomment>The window&apos;s title in update mode; %1: the product&apos;s name.</extracomment>
        <translation>更新 - %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 Installation</source>
        <extracomment>The window&apos;s title; %1: the product&apos;s name.</extracomment>
        <translation>%1 のインストール</translation>
    </message>
</context>
<context>
    <name>TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.ui" line="+6"/>
        <source>Proxy sign-in</source>
        <translation>プロキシへのサインイン</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>User name:</source>
        <translation>ユーザー名:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Password:</source>
        <translation>パスワード:</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Sign in</source>
        <translation>サインイン</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>TRequestThread</name>
    <message>
        <location filename="../../src/miniinstaller/request_thread.cpp" line="+118"/>
        <source>The server&apos;s reply is larger than 1 MiB</source>
        <translation>サーバーの応答が 1 MiB を超えています</translation>
    </message>
</context>
<context>
    <name>TSetupIdentity</name>
    <message>
        <location filename="../../src/miniinstaller/setup_identity.cpp" line="+19"/>
        <source>The downloaded file is not the setup of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>ダウンロードしたファイルは %s のセットアップではありません。</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The downloaded setup is not a newer version of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>ダウンロードしたセットアップは %s の新しいバージョンではありません。</translation>
    </message>
</context>
<context>
    <name>TVerifiedSetup</name>
    <message>
        <location filename="../../src/miniinstaller/setup_signature.cpp" line="+85"/>
        <source>The downloaded setup program did not pass the signature check and was deleted without being run.</source>
        <translation>ダウンロードしたセットアップ プログラムは署名の検証に失敗したため、実行せずに削除されました。</translation>
    </message>
</context>
<context>
    <name>TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.ui" line="+39"/>
        <location line="+37"/>
        <location line="+71"/>
        <source>Logo</source>
        <translation>ロゴ</translation>
    </message>
    <message>
        <location line="-36"/>
        <source>Please wait</source>
        <translation>お待ちください</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Promotion</source>
        <translation>プロモーション</translation>
    </message>
    <message>
        <location line="+62"/>
        <source>&lt;a href=&quot;news&quot;&gt;Click here to see what&apos;s new&lt;/a&gt;</source>
        <extracomment>A link: keep &lt;a href=&quot;news&quot;&gt; and &lt;/a&gt; exactly as they are; translate only the words between them.</extracomment>
        <translation>&lt;a href=&quot;news&quot;&gt;新機能を確認するには、ここをクリックしてください&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Click here to see what&apos;s new</source>
        <translation>新機能を確認するには、ここをクリックしてください</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Online ad</source>
        <translation>オンライン広告</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Progress</source>
        <translation>進行状況</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>Proceed to Installation</source>
        <translation>インストールへ進む</translation>
    </message>
    <message>
        <location line="+28"/>
        <location line="+28"/>
        <location line="+28"/>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>mi::TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.cpp" line="+134"/>
        <source>%s %s is available for download</source>
        <extracomment>First %s: the product&apos;s name; second %s: its new version (&quot;v2.5&quot;), or empty when unknown.</extracomment>
        <translation>%s %s をダウンロードできます</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>%s Setup Wizard</source>
        <extracomment>The window&apos;s header; %s: the product&apos;s name.</extracomment>
        <translation>%s セットアップ ウィザード</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Install (%s will be closed)</source>
        <extracomment>The update offer&apos;s button; %s: the product&apos;s name.</extracomment>
        <translation>%s を終了してインストール</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Access personalized support, free demo and special offers</source>
        <translation>個別サポート、無料デモ、特別オファーを希望します</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Are you sure you want to exit setup?</source>
        <translation>セットアップを終了してもよろしいですか？</translation>
    </message>
    <message>
        <location line="+242"/>
        <source>Please accept License agreement</source>
        <translation>使用許諾契約に同意してください</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Please grant permission to proceed</source>
        <translation>続行するには許可してください</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>Sending request</source>
        <translation>要求を送信しています</translation>
    </message>
    <message>
        <location line="+38"/>
        <location line="+158"/>
        <source>Downloading</source>
        <translation>ダウンロードしています</translation>
    </message>
    <message>
        <location line="-125"/>
        <source>If you are using some antivirus program try to turn it off until download is complete.</source>
        <translation>ウイルス対策ソフトウェアをご使用の場合は、ダウンロードが完了するまで無効にしてみてください。</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Installing</source>
        <translation>インストールしています</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>%s is installed. Restart the computer to finish the installation.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>%s がインストールされました。インストールを完了するには、コンピューターを再起動してください。</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Unable to download installer.</source>
        <translation>セットアップ プログラムをダウンロードできませんでした。</translation>
    </message>
    <message numerus="yes">
        <location line="+15"/>
        <source>Unable to connect. Retrying for %d seconds...</source>
        <extracomment>%d: the seconds left (30 down to 0); the plural form is chosen by that number.</extracomment>
        <translation>
            <numerusform>接続できません。あと %d 秒間再試行します…</numerusform>
        </translation>
    </message>
    <message>
        <location line="-612"/>
        <source>The update link does not point to the vendor&apos;s download server. Nothing was downloaded.</source>
        <translation>更新リンクがベンダーのダウンロード サーバーを指していません。何もダウンロードされていません。</translation>
    </message>
    <message>
        <location line="+836"/>
        <source>Are you sure you want to cancel progress and exit setup?</source>
        <translation>処理をキャンセルしてセットアップを終了してもよろしいですか？</translation>
    </message>
    <message>
        <location line="-279"/>
        <source>The proxy server %s refused the sign-in.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>プロキシ サーバー %s がサインインを拒否しました。</translation>
    </message>
</context>
<context>
    <name>zk::TDialogService</name>
    <message>
        <location filename="../../src/zklib/fmx/dialog_service.cpp" line="+47"/>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Information</source>
        <translation>情報</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Confirm</source>
        <translation>確認</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>&amp;All</source>
        <extracomment>A dialog button; &amp; marks the access key.</extracomment>
        <translation>すべて(&amp;A)</translation>
    </message>
</context>
<context>
    <name>zk::THTTPClient</name>
    <message>
        <location filename="../../src/zklib/http_client.cpp" line="+684"/>
        <source>Redirect from https to a non-https address refused: %1</source>
        <extracomment>%1: the web address the server redirected to.</extracomment>
        <translation>https から https 以外のアドレスへのリダイレクトを拒否しました: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Redirect to an address that is not http or https refused: %1</source>
        <translation>http でも https でもないアドレスへのリダイレクトを拒否しました: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Operation timed out: less than %1 bytes in %2 seconds</source>
        <extracomment>%1: a number of bytes; %2: a number of seconds.</extracomment>
        <translation>操作がタイムアウトしました: %2 秒間に %1 バイト未満</translation>
    </message>
</context>
<context>
    <name>zk::TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.cpp" line="+25"/>
        <source>The proxy server %s asks for a user name and password.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>プロキシ サーバー %s がユーザー名とパスワードを求めています。</translation>
    </message>
</context>
</TS>
