<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es" sourcelanguage="en">
<context>
    <name>TDownloadLinkReply</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="+182"/>
        <source>Unable to get the download link: the server sent an empty reply.</source>
        <translation>No se pudo obtener el enlace de descarga: el servidor envió una respuesta vacía.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>The download link is not a secure (https) address.</source>
        <translation>El enlace de descarga no es una dirección segura (https).</translation>
    </message>
</context>
<context>
    <name>TDownloadThread</name>
    <message>
        <location filename="../../src/miniinstaller/download_thread.cpp" line="+278"/>
        <source>The file to download is larger than %1 MiB: it is not the setup program.</source>
        <extracomment>%1: the largest accepted download in MiB (a number).</extracomment>
        <translation>El archivo que se va a descargar supera los %1 MiB: no es el programa de instalación.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Not enough free disk space for the download: %1 MiB needed, %2 MiB free.</source>
        <extracomment>%1: MiB still to download; %2: MiB free on the disk (numbers).</extracomment>
        <translation>No hay espacio libre suficiente en el disco para la descarga: se necesitan %1 MiB y hay %2 MiB libres.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>The server sent more of the download than it announced.</source>
        <translation>El servidor envió más datos de los anunciados.</translation>
    </message>
    <message>
        <location line="+127"/>
        <source>The server resumed the download at the wrong place.</source>
        <translation>El servidor reanudó la descarga en un punto incorrecto.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>The server did not resume the download (HTTP %1).</source>
        <extracomment>%1: the HTTP status code of the reply.</extracomment>
        <translation>El servidor no reanudó la descarga (HTTP %1).</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>The download is too slow, %1 attempts in a row: %2</source>
        <extracomment>%1: the number of attempts; %2: the last attempt&apos;s error, in English or the system&apos;s language.</extracomment>
        <translation>La descarga es demasiado lenta, %1 intentos seguidos: %2</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>The server sent less of the download than it announced.</source>
        <translation>El servidor envió menos datos de los anunciados.</translation>
    </message>
</context>
<context>
    <name>TFrameAgreements</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/frame_agreements.ui" line="+74"/>
        <location line="+16"/>
        <source>I agree with the terms and conditions of License Agreement</source>
        <translation>Acepto los términos y condiciones del contrato de licencia</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I agree with the terms and conditions of &lt;a href=&quot;LICENSE&quot;&gt;License Agreement&lt;/a&gt;</source>
        <extracomment>The licence consent, one line beside its box. Keep &lt;a href=&quot;LICENSE&quot;&gt; and &lt;/a&gt; exactly: the words between them open the licence agreement. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Acepto los términos y condiciones del &lt;a href=&quot;LICENSE&quot;&gt;contrato de licencia&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+55"/>
        <location line="+16"/>
        <source>I give permission to store and process my personal data (Privacy Policy)</source>
        <translation>Autorizo el tratamiento de mis datos (Política de privacidad)</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I give permission to store and process my personal data &lt;a href=&quot;POLICY&quot;&gt;(Privacy Policy)&lt;/a&gt;</source>
        <extracomment>The privacy consent, one line beside its box. Keep &lt;a href=&quot;POLICY&quot;&gt; and &lt;/a&gt; exactly: the words between them open the privacy policy. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Autorizo el tratamiento de mis datos &lt;a href=&quot;POLICY&quot;&gt;(Política de privacidad)&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>TInstallThread</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="-139"/>
        <source>The installation did not complete (setup exit code %d).</source>
        <extracomment>%d: the setup program&apos;s exit code (a number).</extracomment>
        <translation>La instalación no se completó (código de salida del programa de instalación: %d).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Restart the computer, then try again.</source>
        <translation>Reinicie el equipo y vuelva a intentarlo.</translation>
    </message>
    <message>
        <location line="+205"/>
        <source>%s is installed. Start it from the Start menu.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>%s está instalado. Inícielo desde el menú Inicio.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%s needs administrator rights. Start it again and allow it to make changes.</source>
        <extracomment>%s: the window&apos;s title (&quot;Tessaly Installation&quot;).</extracomment>
        <translation>«%s» necesita permisos de administrador. Vuelva a iniciarlo y permita que realice cambios.</translation>
    </message>
</context>
<context>
    <name>TInstallerCommandLine</name>
    <message>
        <location filename="../../src/miniinstaller/command_line.cpp" line="+32"/>
        <source>Update - %1</source>
        <extracomment>The window&apos;s title in update mode; %1: the product&apos;s name.</extracomment>
        <translation>Actualización - %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 Installation</source>
        <extracomment>The window&apos;s title; %1: the product&apos;s name.</extracomment>
        <translation>Instalación de %1</translation>
    </message>
</context>
<context>
    <name>TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.ui" line="+6"/>
        <source>Proxy sign-in</source>
        <translation>Inicio de sesión en el proxy</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>User name:</source>
        <translation>Nombre de usuario:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Password:</source>
        <translation>Contraseña:</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Sign in</source>
        <translation>Iniciar sesión</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>TRequestThread</name>
    <message>
        <location filename="../../src/miniinstaller/request_thread.cpp" line="+118"/>
        <source>The server&apos;s reply is larger than 1 MiB</source>
        <translation>La respuesta del servidor supera 1 MiB</translation>
    </message>
</context>
<context>
    <name>TSetupIdentity</name>
    <message>
        <location filename="../../src/miniinstaller/setup_identity.cpp" line="+19"/>
        <source>The downloaded file is not the setup of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>El archivo descargado no es el programa de instalación de %s.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The downloaded setup is not a newer version of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>El programa de instalación descargado no es una versión más reciente de %s.</translation>
    </message>
</context>
<context>
    <name>TVerifiedSetup</name>
    <message>
        <location filename="../../src/miniinstaller/setup_signature.cpp" line="+85"/>
        <source>The downloaded setup program did not pass the signature check and was deleted without being run.</source>
        <translation>El programa de instalación descargado no superó la comprobación de firma y se eliminó sin ejecutarse.</translation>
    </message>
</context>
<context>
    <name>TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.ui" line="+39"/>
        <location line="+37"/>
        <location line="+71"/>
        <source>Logo</source>
        <translation>Logotipo</translation>
    </message>
    <message>
        <location line="-36"/>
        <source>Please wait</source>
        <translation>Espere, por favor</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Promotion</source>
        <translation>Promoción</translation>
    </message>
    <message>
        <location line="+62"/>
        <source>&lt;a href=&quot;news&quot;&gt;Click here to see what&apos;s new&lt;/a&gt;</source>
        <extracomment>A link: keep &lt;a href=&quot;news&quot;&gt; and &lt;/a&gt; exactly as they are; translate only the words between them.</extracomment>
        <translation>&lt;a href=&quot;news&quot;&gt;Haga clic aquí para ver las novedades&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Click here to see what&apos;s new</source>
        <translation>Haga clic aquí para ver las novedades</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Online ad</source>
        <translation>Anuncio en línea</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Progress</source>
        <translation>Progreso</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>Proceed to Installation</source>
        <translation>Iniciar la instalación</translation>
    </message>
    <message>
        <location line="+28"/>
        <location line="+28"/>
        <location line="+28"/>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
</context>
<context>
    <name>mi::TfmBaseMainForm</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/base_main_form.cpp" line="+134"/>
        <source>%s %s is available for download</source>
        <extracomment>First %s: the product&apos;s name; second %s: its new version (&quot;v2.5&quot;), or empty when unknown.</extracomment>
        <translation>%s %s está disponible para descargar</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>%s Setup Wizard</source>
        <extracomment>The window&apos;s header; %s: the product&apos;s name.</extracomment>
        <translation>Instalación de %s</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Install (%s will be closed)</source>
        <extracomment>The update offer&apos;s button; %s: the product&apos;s name.</extracomment>
        <translation>Instalar (se cerrará %s)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Access personalized support, free demo and special offers</source>
        <translation>Soporte personalizado, demo gratuita y ofertas especiales</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Are you sure you want to exit setup?</source>
        <translation>¿Está seguro de que desea salir de la instalación?</translation>
    </message>
    <message>
        <location line="+242"/>
        <source>Please accept License agreement</source>
        <translation>Acepte el contrato de licencia</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Please grant permission to proceed</source>
        <translation>Conceda su autorización para continuar</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>Sending request</source>
        <translation>Enviando la solicitud</translation>
    </message>
    <message>
        <location line="+38"/>
        <location line="+158"/>
        <source>Downloading</source>
        <translation>Descargando</translation>
    </message>
    <message>
        <location line="-125"/>
        <source>If you are using some antivirus program try to turn it off until download is complete.</source>
        <translation>Si usa un programa antivirus, intente desactivarlo hasta que finalice la descarga.</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Installing</source>
        <translation>Instalando</translation>
    </message>
    <message>
        <location line="+53"/>
        <source>%s is installed. Restart the computer to finish the installation.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>%s se ha instalado. Reinicie el equipo para completar la instalación.</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Unable to download installer.</source>
        <translation>No se pudo descargar el programa de instalación.</translation>
    </message>
    <message numerus="yes">
        <location line="+15"/>
        <source>Unable to connect. Retrying for %d seconds...</source>
        <extracomment>%d: the seconds left (30 down to 0); the plural form is chosen by that number.</extracomment>
        <translation>
            <numerusform>No se puede conectar. Reintentando durante %d segundo…</numerusform>
            <numerusform>No se puede conectar. Reintentando durante %d segundos…</numerusform>
        </translation>
    </message>
    <message>
        <location line="-612"/>
        <source>The update link does not point to the vendor&apos;s download server. Nothing was downloaded.</source>
        <translation>El enlace de actualización no apunta al servidor de descargas del fabricante. No se ha descargado nada.</translation>
    </message>
    <message>
        <location line="+836"/>
        <source>Are you sure you want to cancel progress and exit setup?</source>
        <translation>¿Está seguro de que desea cancelar el proceso y salir de la instalación?</translation>
    </message>
    <message>
        <location line="-279"/>
        <source>The proxy server %s refused the sign-in.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>El servidor proxy %s rechazó el inicio de sesión.</translation>
    </message>
</context>
<context>
    <name>zk::TDialogService</name>
    <message>
        <location filename="../../src/zklib/fmx/dialog_service.cpp" line="+47"/>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Confirm</source>
        <translation>Confirmar</translation>
    </message>
    <message>
        <location line="+26"/>
        <source>&amp;All</source>
        <extracomment>A dialog button; &amp; marks the access key.</extracomment>
        <translation>&amp;Todos</translation>
    </message>
</context>
<context>
    <name>zk::THTTPClient</name>
    <message>
        <location filename="../../src/zklib/http_client.cpp" line="+684"/>
        <source>Redirect from https to a non-https address refused: %1</source>
        <extracomment>%1: the web address the server redirected to.</extracomment>
        <translation>Se rechazó la redirección de https a una dirección sin https: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Redirect to an address that is not http or https refused: %1</source>
        <translation>Se rechazó la redirección a una dirección que no es http ni https: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Operation timed out: less than %1 bytes in %2 seconds</source>
        <extracomment>%1: a number of bytes; %2: a number of seconds.</extracomment>
        <translation>Se agotó el tiempo de espera: menos de %1 bytes en %2 segundos</translation>
    </message>
</context>
<context>
    <name>zk::TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.cpp" line="+25"/>
        <source>The proxy server %s asks for a user name and password.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>El servidor proxy %s solicita un nombre de usuario y una contraseña.</translation>
    </message>
</context>
</TS>
