<?php
/* phpMyAdmin for the stack's MariaDB, written by brevant-devd; changes here are replaced. */
$cfg['blowfish_secret'] = '{{secret}}';
$i = 1;
$cfg['Servers'][$i]['auth_type'] = 'cookie';
$cfg['Servers'][$i]['host'] = '127.0.0.1';
$cfg['Servers'][$i]['port'] = '{{port}}';
$cfg['Servers'][$i]['compress'] = false;
$cfg['Servers'][$i]['AllowNoPassword'] = false;
$cfg['TempDir'] = '{{pmaData}}/tmp';
$cfg['VersionCheck'] = false;
$cfg['SendErrorReports'] = 'never';
