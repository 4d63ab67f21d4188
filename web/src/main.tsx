/** The entry of every page: each window runs its own copy of the root (Part 2.111). */
import './styles/global.css';
import { mountRoot } from './root/mount';

mountRoot();
