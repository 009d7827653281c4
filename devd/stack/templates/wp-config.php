<?php
/* Written by Kelvask Brevant for the project {{name}}: its database in the stack's MariaDB. */
define('DB_NAME', '{{database}}');
define('DB_USER', '{{user}}');
define('DB_PASSWORD', '{{password}}');
define('DB_HOST', '127.0.0.1:{{port}}');
define('DB_CHARSET', 'utf8mb4');
define('DB_COLLATE', '');

define('AUTH_KEY', '{{salt1}}');
define('SECURE_AUTH_KEY', '{{salt2}}');
define('LOGGED_IN_KEY', '{{salt3}}');
define('NONCE_KEY', '{{salt4}}');
define('AUTH_SALT', '{{salt5}}');
define('SECURE_AUTH_SALT', '{{salt6}}');
define('LOGGED_IN_SALT', '{{salt7}}');
define('NONCE_SALT', '{{salt8}}');

$table_prefix = 'wp_';

define('WP_DEBUG', false);
/* Offline-friendly: no automatic updates from the network. */
define('AUTOMATIC_UPDATER_DISABLED', true);

if (!defined('ABSPATH')) {
    define('ABSPATH', __DIR__ . '/');
}
require_once ABSPATH . 'wp-settings.php';
