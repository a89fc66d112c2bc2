<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="pt_BR" sourcelanguage="en">
<context>
    <name>TDownloadLinkReply</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="+182"/>
        <source>Unable to get the download link: the server sent an empty reply.</source>
        <translation>Não foi possível obter o link de download: o servidor enviou uma resposta vazia.</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>The download link is not a secure (https) address.</source>
        <translation>O link de download não é um endereço seguro (https).</translation>
    </message>
</context>
<context>
    <name>TDownloadThread</name>
    <message>
        <location filename="../../src/miniinstaller/download_thread.cpp" line="+278"/>
        <source>The file to download is larger than %1 MiB: it is not the setup program.</source>
        <extracomment>%1: the largest accepted download in MiB (a number).</extracomment>
        <translation>O arquivo a ser baixado tem mais de %1 MiB: não é o programa de instalação.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>Not enough free disk space for the download: %1 MiB needed, %2 MiB free.</source>
        <extracomment>%1: MiB still to download; %2: MiB free on the disk (numbers).</extracomment>
        <translation>Espaço livre em disco insuficiente para o download: %1 MiB necessários, %2 MiB livres.</translation>
    </message>
    <message>
        <location line="+59"/>
        <source>The server sent more of the download than it announced.</source>
        <translation>O servidor enviou mais dados do que o anunciado.</translation>
    </message>
    <message>
        <location line="+127"/>
        <source>The server resumed the download at the wrong place.</source>
        <translation>O servidor retomou o download no ponto errado.</translation>
    </message>
    <message>
        <location line="+12"/>
        <source>The server did not resume the download (HTTP %1).</source>
        <extracomment>%1: the HTTP status code of the reply.</extracomment>
        <translation>O servidor não retomou o download (HTTP %1).</translation>
    </message>
    <message>
        <location line="+33"/>
        <source>The download is too slow, %1 attempts in a row: %2</source>
        <extracomment>%1: the number of attempts; %2: the last attempt&apos;s error, in English or the system&apos;s language.</extracomment>
        <translation>O download está lento demais, %1 tentativas seguidas: %2</translation>
    </message>
    <message>
        <location line="+43"/>
        <source>The server sent less of the download than it announced.</source>
        <translation>O servidor enviou menos dados do que o anunciado.</translation>
    </message>
</context>
<context>
    <name>TFrameAgreements</name>
    <message>
        <location filename="../../src/miniinstaller/fmx/frame_agreements.ui" line="+74"/>
        <location line="+16"/>
        <source>I agree with the terms and conditions of License Agreement</source>
        <translation>Concordo com os termos e condições do Contrato de Licença</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I agree with the terms and conditions of &lt;a href=&quot;LICENSE&quot;&gt;License Agreement&lt;/a&gt;</source>
        <extracomment>The licence consent, one line beside its box. Keep &lt;a href=&quot;LICENSE&quot;&gt; and &lt;/a&gt; exactly: the words between them open the licence agreement. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Concordo com os termos e condições do &lt;a href=&quot;LICENSE&quot;&gt;Contrato de Licença&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+55"/>
        <location line="+16"/>
        <source>I give permission to store and process my personal data (Privacy Policy)</source>
        <translation>Autorizo o tratamento dos meus dados (Política de Privacidade)</translation>
    </message>
    <message>
        <location line="-3"/>
        <source>I give permission to store and process my personal data &lt;a href=&quot;POLICY&quot;&gt;(Privacy Policy)&lt;/a&gt;</source>
        <extracomment>The privacy consent, one line beside its box. Keep &lt;a href=&quot;POLICY&quot;&gt; and &lt;/a&gt; exactly: the words between them open the privacy policy. The box&apos;s accessible name is the same text without the markup.</extracomment>
        <translation>Autorizo o tratamento dos meus dados &lt;a href=&quot;POLICY&quot;&gt;(Política de Privacidade)&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>TInstallThread</name>
    <message>
        <location filename="../../src/miniinstaller/install_support.cpp" line="-139"/>
        <source>The installation did not complete (setup exit code %d).</source>
        <extracomment>%d: the setup program&apos;s exit code (a number).</extracomment>
        <translation>A instalação não foi concluída (código de saída do programa de instalação: %d).</translation>
    </message>
    <message>
        <location line="+5"/>
        <source>Restart the computer, then try again.</source>
        <translation>Reinicie o computador e tente novamente.</translation>
    </message>
    <message>
        <location line="+205"/>
        <source>%s is installed. Start it from the Start menu.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>O %s está instalado. Inicie-o pelo menu Iniciar.</translation>
    </message>
    <message>
        <location line="+10"/>
        <source>%s needs administrator rights. Start it again and allow it to make changes.</source>
        <extracomment>%s: the window&apos;s title (&quot;Tessaly Installation&quot;).</extracomment>
        <translation>“%s” precisa de direitos de administrador. Inicie-o novamente e permita que ele faça alterações.</translation>
    </message>
</context>
<context>
    <name>TInstallerCommandLine</name>
    <message>
        <location filename="../../src/miniinstaller/command_line.cpp" line="+32"/>
        <source>Update - %1</source>
        <extracomment>The window&apos;s title in update mode; %1: the product&apos;s name.</extracomment>
        <translation>Atualização - %1</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>%1 Installation</source>
        <extracomment>The window&apos;s title; %1: the product&apos;s name.</extracomment>
        <translation>Instalação do %1</translation>
    </message>
</context>
<context>
    <name>TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.ui" line="+6"/>
        <source>Proxy sign-in</source>
        <translation>Login no proxy</translation>
    </message>
    <message>
        <location line="+21"/>
        <source>User name:</source>
        <translation>Nome de usuário:</translation>
    </message>
    <message>
        <location line="+13"/>
        <source>Password:</source>
        <translation>Senha:</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Sign in</source>
        <translation>Entrar</translation>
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
        <translation>A resposta do servidor é maior que 1 MiB</translation>
    </message>
</context>
<context>
    <name>TSetupIdentity</name>
    <message>
        <location filename="../../src/miniinstaller/setup_identity.cpp" line="+19"/>
        <source>The downloaded file is not the setup of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>O arquivo baixado não é o instalador do %s.</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>The downloaded setup is not a newer version of %s.</source>
        <extracomment>%s: the product&apos;s name.</extracomment>
        <translation>O instalador baixado não é uma versão mais recente do %s.</translation>
    </message>
</context>
<context>
    <name>TVerifiedSetup</name>
    <message>
        <location filename="../../src/miniinstaller/setup_signature.cpp" line="+85"/>
        <source>The downloaded setup program did not pass the signature check and was deleted without being run.</source>
        <translation>O programa de instalação baixado não passou na verificação de assinatura e foi excluído sem ser executado.</translation>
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
        <translation>Aguarde</translation>
    </message>
    <message>
        <location line="+18"/>
        <source>Promotion</source>
        <translation>Promoção</translation>
    </message>
    <message>
        <location line="+62"/>
        <source>&lt;a href=&quot;news&quot;&gt;Click here to see what&apos;s new&lt;/a&gt;</source>
        <extracomment>A link: keep &lt;a href=&quot;news&quot;&gt; and &lt;/a&gt; exactly as they are; translate only the words between them.</extracomment>
        <translation>&lt;a href=&quot;news&quot;&gt;Clique aqui para ver as novidades&lt;/a&gt;</translation>
    </message>
    <message>
        <location line="+6"/>
        <source>Click here to see what&apos;s new</source>
        <translation>Clique aqui para ver as novidades</translation>
    </message>
    <message>
        <location line="+19"/>
        <source>Online ad</source>
        <translation>Anúncio online</translation>
    </message>
    <message>
        <location line="+24"/>
        <source>Progress</source>
        <translation>Progresso</translation>
    </message>
    <message>
        <location line="+64"/>
        <source>Proceed to Installation</source>
        <translation>Iniciar a instalação</translation>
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
        <translation>%s %s está disponível para download</translation>
    </message>
    <message>
        <location line="+17"/>
        <source>%s Setup Wizard</source>
        <extracomment>The window&apos;s header; %s: the product&apos;s name.</extracomment>
        <translation>Instalação do %s</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Install (%s will be closed)</source>
        <extracomment>The update offer&apos;s button; %s: the product&apos;s name.</extracomment>
        <translation>Instalar (fecha o %s)</translation>
    </message>
    <message>
        <location line="+3"/>
        <source>Access personalized support, free demo and special offers</source>
        <translation>Suporte personalizado, demonstração gratuita e ofertas especiais</translation>
    </message>
    <message>
        <location line="+28"/>
        <source>Are you sure you want to exit setup?</source>
        <translation>Tem certeza de que deseja sair da instalação?</translation>
    </message>
    <message>
        <location line="+242"/>
        <source>Please accept License agreement</source>
        <translation>Aceite o Contrato de Licença</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Please grant permission to proceed</source>
        <translation>Conceda sua autorização para continuar</translation>
    </message>
    <message>
        <location line="+46"/>
        <source>Sending request</source>
        <translation>Enviando a solicitação</translation>
    </message>
    <message>
        <location line="+38"/>
        <location line="+158"/>
        <source>Downloading</source>
        <translation>Baixando</translation>
    </message>
    <message>
        <location line="-125"/>
        <source>If you are using some antivirus program try to turn it off until download is complete.</source>
        <translation>Se você usa um antivírus, tente desativá-lo até o download terminar.</translation>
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
        <translation>O %s foi instalado. Reinicie o computador para concluir a instalação.</translation>
    </message>
    <message>
        <location line="+50"/>
        <source>Unable to download installer.</source>
        <translation>Não foi possível baixar o programa de instalação.</translation>
    </message>
    <message numerus="yes">
        <location line="+15"/>
        <source>Unable to connect. Retrying for %d seconds...</source>
        <extracomment>%d: the seconds left (30 down to 0); the plural form is chosen by that number.</extracomment>
        <translation>
            <numerusform>Não foi possível conectar. Tentando novamente por %d segundo…</numerusform>
            <numerusform>Não foi possível conectar. Tentando novamente por %d segundos…</numerusform>
        </translation>
    </message>
    <message>
        <location line="-612"/>
        <source>The update link does not point to the vendor&apos;s download server. Nothing was downloaded.</source>
        <translation>O link de atualização não aponta para o servidor de download do fabricante. Nada foi baixado.</translation>
    </message>
    <message>
        <location line="+836"/>
        <source>Are you sure you want to cancel progress and exit setup?</source>
        <translation>Tem certeza de que deseja cancelar o processo e sair da instalação?</translation>
    </message>
    <message>
        <location line="-279"/>
        <source>The proxy server %s refused the sign-in.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>O servidor proxy %s recusou o login.</translation>
    </message>
</context>
<context>
    <name>zk::TDialogService</name>
    <message>
        <location filename="../../src/zklib/fmx/dialog_service.cpp" line="+47"/>
        <source>Warning</source>
        <translation>Aviso</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Error</source>
        <translation>Erro</translation>
    </message>
    <message>
        <location line="+2"/>
        <source>Information</source>
        <translation>Informação</translation>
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
        <translation>Redirecionamento de https para um endereço sem https recusado: %1</translation>
    </message>
    <message>
        <location line="+4"/>
        <source>Redirect to an address that is not http or https refused: %1</source>
        <translation>Redirecionamento para um endereço que não é http nem https recusado: %1</translation>
    </message>
    <message>
        <location line="+11"/>
        <source>Operation timed out: less than %1 bytes in %2 seconds</source>
        <extracomment>%1: a number of bytes; %2: a number of seconds.</extracomment>
        <translation>Tempo limite esgotado: menos de %1 bytes em %2 segundos</translation>
    </message>
</context>
<context>
    <name>zk::TProxySignInDialog</name>
    <message>
        <location filename="../../src/zklib/fmx/proxy_sign_in_dialog.cpp" line="+25"/>
        <source>The proxy server %s asks for a user name and password.</source>
        <extracomment>%s: the proxy server&apos;s host and port.</extracomment>
        <translation>O servidor proxy %s pede um nome de usuário e uma senha.</translation>
    </message>
</context>
</TS>
