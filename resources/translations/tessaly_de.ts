<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de" sourcelanguage="en">
<context>
    <name>TDownloadLinkReply</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="+182"/>
        <source>Unable to get the download link: the server sent an empty reply.</source>
        <translation>Der Download-Link konnte nicht abgerufen werden: Der Server hat eine leere Antwort gesendet.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>The download link is not a secure (https) address.</source>
        <translation>Der Download-Link ist keine sichere (https-)Adresse.</translation>
    </message>
</context>
<context>
    <name>TDownloadThread</name>
    <message>
        <location filename="../../src/miniinstaller/download_thread.cpp" line="+278"/>
        <source>The file to download is larger than %1 MiB: it is not the setup program.</source>
        <extracomment>%1: the largest accepted download in MiB (a number).</extracomment>
        <translation>Die Datei ist größer als %1 MiB und kann nicht das Setup-Programm sein.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Not enough free disk space for the download: %1 MiB needed, %2 MiB free.</source>
        <extracomment>%1: MiB still to download; %2: MiB free on the disk (numbers).</extracomment>
        <translation>Nicht genügend freier Speicherplatz für den Download: %1 MiB benötigt, %2 MiB frei.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>The server sent more of the download than it announced.</source>
        <translation>Der Server hat mehr Daten gesendet als angekündigt.</translation>
    </message>
    <message>
        <location line="+127"/>
        <source>The server resumed the download at the wrong place.</source>
        <translation>Der Server hat den Download an der falschen Stelle fortgesetzt.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>The server did not resume the download (HTTP %1).</source>
        <extracomment>%1: the HTTP status code of the reply.</extracomment>
        <translation>Der Server hat den Download nicht fortgesetzt (HTTP %1).</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>The download is too slow, %1 attempts in a row: %2</source>
        <extracomment>%1: the number of attempts; %2: the last attempt&apos;s error, in English or the system&apos;s language.</extracomment>
        <translation>Der Download ist zu langsam, %1 Versuche in Folge: %2</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>The server sent less of the download than it announced.</source>
        <translation>Der Server hat weniger Daten gesendet als angekündigt.</translation>
    </message>
</context>
<context>
    <name>TFrameAgreements</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/frame_agreements.ui" line="+74"/>
        <location line="+16"/>
        <source>I agree with the terms and conditions of License Agreement</source>
        <translation>Ich stimme den Bedingungen der Lizenzvereinbarung zu</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I agree with the terms and conditions of &lt;a href=&quot;LICENSE&quot;&gt;License Agreement&lt;/a&gt;</source>
        <extracomment>The licence consent, one line beside its box. Keep &lt;a href=&quot;LICENSE&quot;&gt; and &lt;/a&gt; exactly: the words between them open the licence agreement. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Ich stimme den Bedingungen der &lt;a href=&quot;LICENSE&quot;&gt;Lizenzvereinbarung&lt;/a&gt; zu</translation>
    </message>
    <message>
        <location line="+55"/>
        <location line="+16"/>
        <source>I give permission to store and process my personal data (Privacy Policy)</source>
        <translation>Ich erlaube die Verarbeitung meiner Daten (Datenschutzerklärung)</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I give permission to store and process my personal data &lt;a href=&quot;POLICY&quot;&gt;(Privacy Policy)&lt;/a&gt;</source>
        <extracomment>The privacy consent, one line beside its box. Keep &lt;a href=&quot;POLICY&quot;&gt; and &lt;/a&gt; exactly: the words between them open the privacy policy. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Ich erlaube die Verarbeitung meiner Daten &lt;a href=&quot;POLICY&quot;&gt;(Datenschutzerklärung)&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>TInstallThread</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="-139"/>
        <source>The installation did not complete (setup exit code %d).</source>
        <extracomment>%d: the setup program&apos;s exit code (a number).</extracomment>
        <translation>Die Installation wurde nicht abgeschlossen (Exitcode des Setups: %d).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Restart the computer, then try again.</source>
        <translation>Starten Sie den Computer neu und versuchen Sie es dann erneut.</translation>
    </message>
    <message>
        <location line="+205"/>
        <source>%s is installed. Start it from the Start menu.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>%s ist installiert. Starten Sie es über das Startmenü.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%s needs administrator rights. Start it again and allow it to make changes.</source>
        <extracomment>%s: the window&apos;s title (&quot;Tessaly Installation&quot;).</extracomment>
        <translation>„%s“ benötigt Administratorrechte. Starten Sie das Programm erneut und erlauben Sie ihm, Änderungen vorzunehmen.</translation>
    </message>
</context>
<context>
    <name>TInstallerCommandLine</name>
    <message>
        <location filename="../../src/miniinstaller/command_line.cpp" line="+32"/>
        <source>Update - %1</source>
        <extracomment>The window&apos;s title in update mode; %1: the product&apos;s name.</extracomment>
        <translation>Update - %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 Installation</source>
        <extracomment>The window&apos;s title; %1: the product&apos;s name.</extracomment>
        <translation>Installation von %1</translation>
    </message>
</context>
<context>
    <name>TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.ui" line="+6"/>
        <source>Proxy sign-in</source>
        <translation>Anmeldung am Proxy</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>User name:</source>
        <translation>Benutzername:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Password:</source>
        <translation>Kennwort:</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Sign in</source>
        <translation>Anmelden</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>TRequestThread</name>
    <message>
        <location filename="../../src/miniinstaller/request_thread.cpp" line="+118"/>
        <source>The server&apos;s reply is larger than 1 MiB</source>
        <translation>Die Antwort des Servers ist größer als 1 MiB</translation>
    </message>
</context>
<context>
    <name>TSetupIdentity</name>
    <message>
        <location filename="../../src/miniinstaller/setup_identity.cpp" line="+19"/>
        <source>The downloaded file is not the setup of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>Die heruntergeladene Datei ist nicht das Setup von %s.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The downloaded setup is not a newer version of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>Das heruntergeladene Setup ist keine neuere Version von %s.</translation>
    </message>
</context>
<context>
    <name>TVerifiedSetup</name>
    <message>
        <location filename="../../src/miniinstaller/setup_signature.cpp" line="+85"/>
        <source>The downloaded setup program did not pass the signature check and was deleted without being run.</source>
        <translation>Das heruntergeladene Setup-Programm hat die Signaturprüfung nicht bestanden und wurde gelöscht, ohne ausgeführt zu werden.</translation>
    </message>
</context>
<context>
    <name>TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.ui" line="+39"/>
        <location line="+37"/>
        <location line="+71"/>
        <source>Logo</source>
        <translation>Logo</translation>
    </message>
    <message>
        <location line="-36"/>
        <source>Please wait</source>
        <translation>Bitte warten</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Promotion</source>
        <translation>Werbung</translation>
    </message>
    <message>
        <location line="+62"/>
        <source>&lt;a href=&quot;news&quot;&gt;Click here to see what&apos;s new&lt;/a&gt;</source>
        <extracomment>A link: keep &lt;a href=&quot;news&quot;&gt; and &lt;/a&gt; exactly as they are; translate only the words between them.</extracomment>
        <translation>&lt;a href=&quot;news&quot;&gt;Klicken Sie hier, um die Neuerungen zu sehen&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Click here to see what&apos;s new</source>
        <translation>Klicken Sie hier, um die Neuerungen zu sehen</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Online ad</source>
        <translation>Online-Anzeige</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>Proceed to Installation</source>
        <translation>Weiter zur Installation</translation>
    </message>
    <message>
        <location line="+28"/>
        <location line="+28"/>
        <location line="+28"/>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
</context>
<context>
    <name>mi::TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.cpp" line="+134"/>
        <source>%s %s is available for download</source>
        <extracomment>First %s: the product&apos;s name; second %s: its new version (&quot;v2.5&quot;), or empty when unknown.</extracomment>
        <translation>%s %s steht zum Download bereit</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>%s Setup Wizard</source>
        <extracomment>The window&apos;s header; %s: the product&apos;s name.</extracomment>
        <translation>%s Setup-Assistent</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Install (%s will be closed)</source>
        <extracomment>The update offer&apos;s button; %s: the product&apos;s name.</extracomment>
        <translation>Installieren (schließt %s)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Access personalized support, free demo and special offers</source>
        <translation>Persönlicher Support, kostenlose Demo und Sonderangebote</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Are you sure you want to exit setup?</source>
        <translation>Möchten Sie das Setup wirklich beenden?</translation>
    </message>
    <message>
        <location line="+242"/>
        <source>Please accept License agreement</source>
        <translation>Bitte akzeptieren Sie die Lizenzvereinbarung</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Please grant permission to proceed</source>
        <translation>Bitte erteilen Sie Ihre Einwilligung, um fortzufahren</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>Sending request</source>
        <translation>Anfrage wird gesendet</translation>
    </message>
    <message>
        <location line="+38"/>
        <location line="+158"/>
        <source>Downloading</source>
        <translation>Wird heruntergeladen</translation>
    </message>
    <message>
        <location line="-125"/>
        <source>If you are using some antivirus program try to turn it off until download is complete.</source>
        <translation>Falls Sie ein Antivirenprogramm verwenden, deaktivieren Sie es, bis der Download abgeschlossen ist.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Installing</source>
        <translation>Wird installiert</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>%s is installed. Restart the computer to finish the installation.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>%s wurde installiert. Starten Sie den Computer neu, um die Installation abzuschließen.</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Unable to download installer.</source>
        <translation>Das Setup-Programm konnte nicht heruntergeladen werden.</translation>
    </message>
    <message numerus="yes">
        <location line="+15"/>
        <source>Unable to connect. Retrying for %d seconds...</source>
        <extracomment>%d: the seconds left (30 down to 0); the plural form is chosen by that number.</extracomment>
        <translation>
            <numerusform>Keine Verbindung möglich. Weitere Versuche noch %d Sekunde …</numerusform>
            <numerusform>Keine Verbindung möglich. Weitere Versuche noch %d Sekunden …</numerusform>
        </translation>
    </message>
    <message>
        <location line="-612"/>
        <source>The update link does not point to the vendor&apos;s download server. Nothing was downloaded.</source>
        <translation>Der Update-Link verweist nicht auf den Download-Server des Herstellers. Es wurde nichts heruntergeladen.</translation>
    </message>
    <message>
        <location line="+836"/>
        <source>Are you sure you want to cancel progress and exit setup?</source>
        <translation>Möchten Sie den Vorgang wirklich abbrechen und das Setup beenden?</translation>
    </message>
    <message>
        <location line="-279"/>
        <source>The proxy server %s refused the sign-in.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>Der Proxyserver %s hat die Anmeldung abgelehnt.</translation>
    </message>
</context>
<context>
    <name>zk::TDialogService</name>
    <message>
        <location filename="../../src/zklib/fmx/dialog_service.cpp" line="+47"/>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Information</source>
        <translation>Information</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Confirm</source>
        <translation>Bestätigen</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>&amp;All</source>
        <extracomment>A dialog button; &amp; marks the access key.</extracomment>
        <translation>&amp;Alle</translation>
    </message>
</context>
<context>
    <name>zk::THTTPClient</name>
    <message>
        <location filename="../../src/zklib/http_client.cpp" line="+684"/>
        <source>Redirect from https to a non-https address refused: %1</source>
        <extracomment>%1: the web address the server redirected to.</extracomment>
        <translation>Weiterleitung von https auf eine Adresse ohne https abgelehnt: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Redirect to an address that is not http or https refused: %1</source>
        <translation>Weiterleitung auf eine Adresse, die weder http noch https ist, abgelehnt: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Operation timed out: less than %1 bytes in %2 seconds</source>
        <extracomment>%1: a number of bytes; %2: a number of seconds.</extracomment>
        <translation>Zeitüberschreitung: weniger als %1 Byte in %2 Sekunden</translation>
    </message>
</context>
<context>
    <name>zk::TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.cpp" line="+25"/>
        <source>The proxy server %s asks for a user name and password.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>Der Proxyserver %s verlangt einen Benutzernamen und ein Kennwort.</translation>
    </message>
</context>
</TS>
