<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="en">
<context>
    <name>TDownloadLinkReply</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="+182"/>
        <source>Unable to get the download link: the server sent an empty reply.</source>
        <translation>Не удалось получить ссылку для загрузки: сервер прислал пустой ответ.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>The download link is not a secure (https) address.</source>
        <translation>Ссылка для загрузки не является безопасным адресом (https).</translation>
    </message>
</context>
<context>
    <name>TDownloadThread</name>
    <message>
        <location filename="../../src/miniinstaller/download_thread.cpp" line="+278"/>
        <source>The file to download is larger than %1 MiB: it is not the setup program.</source>
        <extracomment>%1: the largest accepted download in MiB (a number).</extracomment>
        <translation>Загружаемый файл больше %1 МиБ: это не программа установки.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Not enough free disk space for the download: %1 MiB needed, %2 MiB free.</source>
        <extracomment>%1: MiB still to download; %2: MiB free on the disk (numbers).</extracomment>
        <translation>Недостаточно свободного места на диске для загрузки: требуется %1 МиБ, свободно %2 МиБ.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>The server sent more of the download than it announced.</source>
        <translation>Сервер прислал больше данных, чем объявил.</translation>
    </message>
    <message>
        <location line="+127"/>
        <source>The server resumed the download at the wrong place.</source>
        <translation>Сервер возобновил загрузку не с того места.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>The server did not resume the download (HTTP %1).</source>
        <extracomment>%1: the HTTP status code of the reply.</extracomment>
        <translation>Сервер не возобновил загрузку (HTTP %1).</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>The download is too slow, %1 attempts in a row: %2</source>
        <extracomment>%1: the number of attempts; %2: the last attempt&apos;s error, in English or the system&apos;s language.</extracomment>
        <translation>Загрузка идёт слишком медленно, попыток подряд: %1. %2</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>The server sent less of the download than it announced.</source>
        <translation>Сервер прислал меньше данных, чем объявил.</translation>
    </message>
</context>
<context>
    <name>TFrameAgreements</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/frame_agreements.ui" line="+74"/>
        <location line="+16"/>
        <source>I agree with the terms and conditions of License Agreement</source>
        <translation>Я принимаю условия лицензионного соглашения</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I agree with the terms and conditions of &lt;a href=&quot;LICENSE&quot;&gt;License Agreement&lt;/a&gt;</source>
        <extracomment>The licence consent, one line beside its box. Keep &lt;a href=&quot;LICENSE&quot;&gt; and &lt;/a&gt; exactly: the words between them open the licence agreement. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Я принимаю условия &lt;a href=&quot;LICENSE&quot;&gt;лицензионного соглашения&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+55"/>
        <location line="+16"/>
        <source>I give permission to store and process my personal data (Privacy Policy)</source>
        <translation>Даю согласие на обработку данных (Конфиденциальность)</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I give permission to store and process my personal data &lt;a href=&quot;POLICY&quot;&gt;(Privacy Policy)&lt;/a&gt;</source>
        <extracomment>The privacy consent, one line beside its box. Keep &lt;a href=&quot;POLICY&quot;&gt; and &lt;/a&gt; exactly: the words between them open the privacy policy. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Даю согласие на обработку данных &lt;a href=&quot;POLICY&quot;&gt;(Конфиденциальность)&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>TInstallThread</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="-139"/>
        <source>The installation did not complete (setup exit code %d).</source>
        <extracomment>%d: the setup program&apos;s exit code (a number).</extracomment>
        <translation>Установка не завершена (код выхода программы установки: %d).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Restart the computer, then try again.</source>
        <translation>Перезагрузите компьютер и повторите попытку.</translation>
    </message>
    <message>
        <location line="+205"/>
        <source>%s is installed. Start it from the Start menu.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>%s установлен. Запустите его из меню «Пуск».</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%s needs administrator rights. Start it again and allow it to make changes.</source>
        <extracomment>%s: the window&apos;s title (&quot;Tessaly Installation&quot;).</extracomment>
        <translation>Для «%s» нужны права администратора. Запустите программу снова и разрешите ей вносить изменения.</translation>
    </message>
</context>
<context>
    <name>TInstallerCommandLine</name>
    <message>
        <location filename="../../src/miniinstaller/command_line.cpp" line="+32"/>
        <source>Update - %1</source>
        <extracomment>The window&apos;s title in update mode; %1: the product&apos;s name.</extracomment>
        <translation>Обновление - %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 Installation</source>
        <extracomment>The window&apos;s title; %1: the product&apos;s name.</extracomment>
        <translation>Установка %1</translation>
    </message>
</context>
<context>
    <name>TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.ui" line="+6"/>
        <source>Proxy sign-in</source>
        <translation>Вход на прокси-сервер</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>User name:</source>
        <translation>Имя пользователя:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Password:</source>
        <translation>Пароль:</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Sign in</source>
        <translation>Войти</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>TRequestThread</name>
    <message>
        <location filename="../../src/miniinstaller/request_thread.cpp" line="+118"/>
        <source>The server&apos;s reply is larger than 1 MiB</source>
        <translation>Ответ сервера больше 1 МиБ</translation>
    </message>
</context>
<context>
    <name>TSetupIdentity</name>
    <message>
        <location filename="../../src/miniinstaller/setup_identity.cpp" line="+19"/>
        <source>The downloaded file is not the setup of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>Загруженный файл не является программой установки %s.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The downloaded setup is not a newer version of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>Загруженная программа установки не является более новой версией %s.</translation>
    </message>
</context>
<context>
    <name>TVerifiedSetup</name>
    <message>
        <location filename="../../src/miniinstaller/setup_signature.cpp" line="+85"/>
        <source>The downloaded setup program did not pass the signature check and was deleted without being run.</source>
        <translation>Загруженная программа установки не прошла проверку подписи и была удалена без запуска.</translation>
    </message>
</context>
<context>
    <name>TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.ui" line="+39"/>
        <location line="+37"/>
        <location line="+71"/>
        <source>Logo</source>
        <translation>Логотип</translation>
    </message>
    <message>
        <location line="-36"/>
        <source>Please wait</source>
        <translation>Пожалуйста, подождите</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Promotion</source>
        <translation>Реклама продукта</translation>
    </message>
    <message>
        <location line="+62"/>
        <source>&lt;a href=&quot;news&quot;&gt;Click here to see what&apos;s new&lt;/a&gt;</source>
        <extracomment>A link: keep &lt;a href=&quot;news&quot;&gt; and &lt;/a&gt; exactly as they are; translate only the words between them.</extracomment>
        <translation>&lt;a href=&quot;news&quot;&gt;Нажмите здесь, чтобы узнать, что нового&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Click here to see what&apos;s new</source>
        <translation>Нажмите здесь, чтобы узнать, что нового</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Online ad</source>
        <translation>Интернет-реклама</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Progress</source>
        <translation>Ход выполнения</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>Proceed to Installation</source>
        <translation>Перейти к установке</translation>
    </message>
    <message>
        <location line="+28"/>
        <location line="+28"/>
        <location line="+28"/>
        <source>Cancel</source>
        <translation>Отмена</translation>
    </message>
</context>
<context>
    <name>mi::TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.cpp" line="+134"/>
        <source>%s %s is available for download</source>
        <extracomment>First %s: the product&apos;s name; second %s: its new version (&quot;v2.5&quot;), or empty when unknown.</extracomment>
        <translation>Доступно для загрузки: %s %s</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>%s Setup Wizard</source>
        <extracomment>The window&apos;s header; %s: the product&apos;s name.</extracomment>
        <translation>Мастер установки %s</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Install (%s will be closed)</source>
        <extracomment>The update offer&apos;s button; %s: the product&apos;s name.</extracomment>
        <translation>Установить (%s закроется)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Access personalized support, free demo and special offers</source>
        <translation>Персональная поддержка, бесплатная демоверсия и акции</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Are you sure you want to exit setup?</source>
        <translation>Вы действительно хотите выйти из программы установки?</translation>
    </message>
    <message>
        <location line="+242"/>
        <source>Please accept License agreement</source>
        <translation>Примите лицензионное соглашение</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Please grant permission to proceed</source>
        <translation>Дайте согласие, чтобы продолжить</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>Sending request</source>
        <translation>Отправка запроса</translation>
    </message>
    <message>
        <location line="+38"/>
        <location line="+158"/>
        <source>Downloading</source>
        <translation>Загрузка</translation>
    </message>
    <message>
        <location line="-125"/>
        <source>If you are using some antivirus program try to turn it off until download is complete.</source>
        <translation>Если вы используете антивирус, попробуйте отключить его до завершения загрузки.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Installing</source>
        <translation>Установка</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>%s is installed. Restart the computer to finish the installation.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>Программа %s установлена. Чтобы завершить установку, перезагрузите компьютер.</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Unable to download installer.</source>
        <translation>Не удалось загрузить программу установки.</translation>
    </message>
    <message numerus="yes">
        <location line="+15"/>
        <source>Unable to connect. Retrying for %d seconds...</source>
        <extracomment>%d: the seconds left (30 down to 0); the plural form is chosen by that number.</extracomment>
        <translation>
            <numerusform>Не удаётся подключиться. Попытки продолжатся ещё %d секунду…</numerusform>
            <numerusform>Не удаётся подключиться. Попытки продолжатся ещё %d секунды…</numerusform>
            <numerusform>Не удаётся подключиться. Попытки продолжатся ещё %d секунд…</numerusform>
        </translation>
    </message>
    <message>
        <location line="-612"/>
        <source>The update link does not point to the vendor&apos;s download server. Nothing was downloaded.</source>
        <translation>Ссылка на обновление не ведёт на сервер загрузки производителя. Ничего не загружено.</translation>
    </message>
    <message>
        <location line="+836"/>
        <source>Are you sure you want to cancel progress and exit setup?</source>
        <translation>Вы действительно хотите прервать операцию и выйти из программы установки?</translation>
    </message>
    <message>
        <location line="-279"/>
        <source>The proxy server %s refused the sign-in.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>Прокси-сервер %s отклонил вход.</translation>
    </message>
</context>
<context>
    <name>zk::TDialogService</name>
    <message>
        <location filename="../../src/zklib/fmx/dialog_service.cpp" line="+47"/>
        <source>Warning</source>
        <translation>Предупреждение</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Error</source>
        <translation>Ошибка</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Information</source>
        <translation>Информация</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Confirm</source>
        <translation>Подтверждение</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>&amp;All</source>
        <extracomment>A dialog button; &amp; marks the access key.</extracomment>
        <translation>&amp;Все</translation>
    </message>
</context>
<context>
    <name>zk::THTTPClient</name>
    <message>
        <location filename="../../src/zklib/http_client.cpp" line="+684"/>
        <source>Redirect from https to a non-https address refused: %1</source>
        <extracomment>%1: the web address the server redirected to.</extracomment>
        <translation>Перенаправление с https на адрес без https отклонено: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Redirect to an address that is not http or https refused: %1</source>
        <translation>Перенаправление на адрес, отличный от http и https, отклонено: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Operation timed out: less than %1 bytes in %2 seconds</source>
        <extracomment>%1: a number of bytes; %2: a number of seconds.</extracomment>
        <translation>Превышено время ожидания: менее %1 байт за %2 с</translation>
    </message>
</context>
<context>
    <name>zk::TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.cpp" line="+25"/>
        <source>The proxy server %s asks for a user name and password.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>Прокси-сервер %s запрашивает имя пользователя и пароль.</translation>
    </message>
</context>
</TS>
